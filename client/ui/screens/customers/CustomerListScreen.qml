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

// "Customer Management": the customers as cards, the editor in a bottom
// sheet, and deleting after a confirmation. Pushed without arguments:
//   Navigator.push("qrc:/Kelmora/ui/screens/customers/CustomerListScreen.qml")
Page {
    id: screen
    objectName: "customerListScreen"

    readonly property alias listState: listState
    readonly property alias listView: customerList
    // The open editor sheet, if any.
    property var editorSheet: null

    CustomerListScreenState {
        id: listState
        customerProvider: Registry.customerProvider

        onAddEditSheetRequested: function (customer) { screen.openEditor(customer) }
        onDeleteConfirmationRequested: function (id, name) {
            Navigator.openDialog(deleteDialog, { customerId: id, customerName: name })
        }
    }

    function openEditor(customer) {
        const hasCustomer = customer !== undefined && customer !== null && Object.keys(customer).length > 0
        const sheet = Navigator.openBottomSheet(addCustomerScreen, hasCustomer ? { customer: customer } : {})
        if (!sheet)
            return
        editorSheet = sheet
        sheet.finished.connect(function () {
            // The screen may have gone first (it closes its sheet then).
            if (!screen)
                return
            if (screen.editorSheet === sheet)
                screen.editorSheet = null
            listState._onEditorSheetClosed()
        })
    }

    // A sheet outlives nothing of its screen.
    Component.onDestruction: {
        if (editorSheet)
            editorSheet.close()
    }

    // The first load starts once the screen's first frame is on screen.
    property bool _opened: false
    function _open() {
        if (_opened)
            return
        _opened = true
        listState.fetchCustomers()
    }
    Connections {
        target: screen.Window.window
        enabled: !screen._opened
        function onFrameSwapped() { screen._open() }
    }
    Component.onCompleted: {
        if (!screen.Window.window)
            // Qt.callLater is a method; the qmllint of Qt 6.4 takes it for a property.
            Qt.callLater(screen._open) // qmllint disable type
    }

    Component {
        id: addCustomerScreen
        AddCustomerScreen {}
    }

    Component {
        id: deleteDialog
        Dialog {
            id: dialog
            objectName: "deleteDialog"
            // Takes the keys while open: Escape closes it.
            focus: true

            property string customerId
            property string customerName

            modal: true
            anchors.centerIn: parent
            width: Math.min(420, parent ? parent.width - 32 : 420)
            title: "Delete Customer"

            Label {
                objectName: "deleteQuestion"
                width: parent.width
                text: screen.listState.deleteQuestion(dialog.customerName) // qmllint disable unqualified
                wrapMode: Text.Wrap
            }

            footer: DialogButtonBox {
                Button {
                    objectName: "cancelDeleteButton"
                    Accessible.name: text
                    Accessible.onPressAction: if (enabled) clicked()
                    text: "Cancel"
                    flat: true
                    // The role enum comes from a type Qt 6.4 does not describe to qmllint.
                    DialogButtonBox.buttonRole: DialogButtonBox.RejectRole // qmllint disable type
                }
                RaisedButton {
                    objectName: "confirmDeleteButton"
                    Accessible.name: text
                    Accessible.onPressAction: if (enabled) clicked()
                    text: "Delete"
                    Material.background: Theme.red
                    Material.foreground: Theme.white
                    // The role enum comes from a type Qt 6.4 does not describe to qmllint.
                    DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole // qmllint disable type
                }
            }

            // The dialog closes first, then the deletion runs.
            onAccepted: screen.listState._deleteConfirmed(dialog.customerId, dialog.customerName) // qmllint disable unqualified
        }
    }

    header: AppBar {
        title: "Customer Management"
        leadingIcon: screen.StackView.view !== null && screen.StackView.index > 0 ? "arrow_back" : ""
        leadingTooltip: "Back"
        onLeadingClicked: Navigator.pop()

        IconButton {
            objectName: "refreshButton"
            iconName: "refresh"
            tooltip: "Refresh Customers"
            onClicked: listState.fetchCustomers()
        }
    }

    // The body: the first of the four forms that applies.
    Item {
        anchors.fill: parent

        BusyIndicator {
            objectName: "listLoading"
            anchors.centerIn: parent
            visible: listState.bodyForm === CustomerListScreenState.Loading
            running: visible
        }

        ColumnLayout {
            objectName: "listError"
            anchors.centerIn: parent
            width: Math.min(parent.width - 32, 480)
            visible: listState.bodyForm === CustomerListScreenState.Error
            spacing: 12

            Icon {
                name: "error"
                size: 60
                color: Theme.red
                Layout.alignment: Qt.AlignHCenter
            }
            Label {
                objectName: "listErrorText"
                text: "Error: " + listState.errorMessage
                color: Theme.red
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                Layout.fillWidth: true
            }
            RaisedButton {
                objectName: "retryButton"
                Accessible.onPressAction: if (enabled) clicked()
                Layout.alignment: Qt.AlignHCenter
                Accessible.name: "Retry"
                onClicked: listState.fetchCustomers()
                contentItem: RowLayout {
                    spacing: 6
                    Icon { name: "refresh"; color: Material.foreground; size: 18 }
                    Label { text: "Retry" }
                }
            }
        }

        ColumnLayout {
            objectName: "listEmpty"
            anchors.centerIn: parent
            width: Math.min(parent.width - 32, 480)
            visible: listState.bodyForm === CustomerListScreenState.Empty
            spacing: 12

            Icon {
                name: "person_off"
                size: 60
                color: Theme.grey
                Layout.alignment: Qt.AlignHCenter
            }
            Label {
                objectName: "listEmptyText"
                text: "No customers found. Add some!"
                color: Theme.grey
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                Layout.fillWidth: true
            }
        }

        ListView {
            id: customerList
            objectName: "customerList"
            anchors.fill: parent
            anchors.margins: 8
            visible: listState.bodyForm === CustomerListScreenState.List
            clip: true
            spacing: 8
            bottomMargin: 88 // room above the floating button
            model: listState.customerProvider ? listState.customerProvider.customers : null
            ScrollBar.vertical: ScrollBar {}

            delegate: CustomerCard {
                width: ListView.view ? ListView.view.width : 0
                onEditRequested: function (customer) { listState._showAddEditCustomerSheet(customer) }
                onDeleteRequested: function (id, name, hasId) { listState._confirmDeleteCustomer(id, name, hasId) }
            }
        }
    }

    RoundButton {
        objectName: "addCustomerButton"
        Accessible.onPressAction: if (enabled) clicked()
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 16
        width: 56
        height: 56
        radius: Theme.floatingButtonRadius
        highlighted: true
        Material.accent: Theme.primary
        Material.elevation: 6
        contentItem: Icon { name: "add"; color: Theme.onPrimary }
        Accessible.name: "Add New Customer"
        ToolTip.text: "Add New Customer"
        ToolTip.visible: hovered
        onClicked: listState._showAddEditCustomerSheet()
    }
}
