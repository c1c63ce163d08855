import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Kelmora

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
                    + Qt.inputMethod.keyboardRectangle.height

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
            required property int index
            required property string name
            required property string email
            required property string phone
            objectName: "customerEntry"
            width: ListView.view.width
            height: 64
            Accessible.name: [name, email, phone].filter(function (t) { return t.length > 0 }).join(", ")
            Accessible.onPressAction: clicked()
            contentItem: ColumnLayout {
                spacing: 0
                Label { text: name; font.pixelSize: 16 }
                Label { text: email + " " + phone; color: Theme.grey700; font.pixelSize: 13 }
            }
            onClicked: {
                sheetContent.screenState._selectCustomer(index)
                Navigator.closeBottomSheet(name)
            }
        }
    }

    // Keeps the content clear of the on-screen keyboard.
    Item {
        Layout.preferredHeight: Qt.inputMethod.keyboardRectangle.height
    }
}
