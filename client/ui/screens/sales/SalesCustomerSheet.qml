import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Kelmora

// The lines marked "qmllint disable unqualified" use this file's ids inside
// its components (delegates, a view's header or footer, dialogs). That is
// sound QML, but the qmllint of Qt 6.4 sees those ids only under
// "pragma ComponentBehavior: Bound", which Qt 6.4 itself cannot run for a
// view's header and footer, a Loader's component or a calendar's delegate.

// The customer choice of the new-sale screen, shown in a bottom sheet. It
// follows the customer state: a progress indicator while loading, the error,
// or the list. Tapping a customer chooses it and ends the sheet.
ColumnLayout {
    id: sheetContent
    objectName: "customerSheet"

    property SalesScreenState screenState
    property CustomerProvider customerProvider

    readonly property bool loading: customerProvider ? customerProvider.isLoading : false
    readonly property string errorText: customerProvider ? customerProvider.errorMessage : ""
    readonly property int customerCount: customerProvider ? customerProvider.customers.count : 0

    spacing: 8

    Connections {
        target: sheetContent.screenState
        function onClosed() { Navigator.closeBottomSheet(undefined) }
    }
    // Clear of the on-screen keyboard.
    implicitHeight: (loading ? 80 : errorText.length > 0 ? 80 : header.implicitHeight + 16
                     + (customerCount === 0 ? 48 : Math.min(customerCount * 64, 420)))
                    // Qt.inputMethod is a QInputMethod; Qt 6.4 describes it to qmllint as a plain QObject.
                    + Qt.inputMethod.keyboardRectangle.height // qmllint disable type

    BusyIndicator {
        objectName: "customerSheetLoading"
        Layout.alignment: Qt.AlignHCenter
        visible: sheetContent.loading
        running: visible
    }

    Label {
        objectName: "customerSheetError"
        Layout.fillWidth: true
        visible: !sheetContent.loading && sheetContent.errorText.length > 0
        text: "Error: " + sheetContent.errorText
        wrapMode: Label.WordWrap
    }

    RowLayout {
        id: header
        Layout.fillWidth: true
        visible: !sheetContent.loading && sheetContent.errorText.length === 0
        Label {
            Layout.fillWidth: true
            text: "Select Customer"
            font.pixelSize: 20
            font.bold: true
        }
        ToolButton {
            objectName: "addCustomerButton"
            contentItem: Icon { name: "person_add"; color: Theme.primary }
            Accessible.name: "Add New Customer"
            Accessible.onPressAction: clicked()
            ToolTip.text: "Add New Customer"
            ToolTip.visible: hovered
            onClicked: Navigator.closeBottomSheet(undefined)
        }
    }

    Label {
        objectName: "noCustomers"
        visible: header.visible && sheetContent.customerCount === 0
        text: "No customers found. Add some!"
    }

    ListView {
        id: customerList
        objectName: "customerList"
        Layout.fillWidth: true
        Layout.preferredHeight: Math.min(sheetContent.customerCount * 64, 420)
        visible: header.visible && sheetContent.customerCount > 0
        clip: true
        model: sheetContent.customerProvider ? sheetContent.customerProvider.customers : null
        delegate: ItemDelegate {
            id: customerEntry
            required property int index
            required property string name
            required property string email
            required property string phone
            objectName: "customerEntry"
            width: ListView.view.width
            height: 64
            // An array literal is a JavaScript array; the qmllint of Qt 6.4 takes it for a QVariantList.
            Accessible.name: [name, email, phone].filter(function (t) { return t.length > 0 }).join(", ") // qmllint disable type
            Accessible.onPressAction: clicked()
            contentItem: ColumnLayout {
                spacing: 0
                Label { text: customerEntry.name; font.pixelSize: 16 }
                Label { text: customerEntry.email + " " + customerEntry.phone; color: Theme.grey700; font.pixelSize: 13 }
            }
            onClicked: {
                sheetContent.screenState._selectCustomer(index) // qmllint disable unqualified
                Navigator.closeBottomSheet(name)
            }
        }
    }

    // Keeps the content clear of the on-screen keyboard.
    Item {
        // Qt.inputMethod is a QInputMethod; Qt 6.4 describes it to qmllint as a plain QObject.
        Layout.preferredHeight: Qt.inputMethod.keyboardRectangle.height // qmllint disable type
    }
}
