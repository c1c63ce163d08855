import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Kelmora

// "Confirm Sale": the figures of the sale about to be recorded. It answers
// the screen's question once: yes, no, or dismissed (closed any other way).
Dialog {
    id: dialog
    objectName: "confirmSaleDialog"

    property SalesScreenState screenState
    // subtotal, discount, totalDue, amountTendered, change (money texts),
    // hasCustomer, customerName
    property var figures: ({})
    property bool answered: false

    function answer(value) {
        if (answered || !screenState)
            return
        answered = true
        screenState.answerConfirmation(value)
    }

    title: "Confirm Sale"
    modal: true
    // Takes the keys while open: Enter confirms (or presses the focused
    // "Cancel"), Escape cancels.
    focus: true
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 48 : 400, 400)

    ColumnLayout {
        width: parent.width
        spacing: 6
        Label { objectName: "confirmSubtotal"; text: "Subtotal: " + dialog.figures.subtotal }
        Label { objectName: "confirmDiscount"; text: "Discount: " + dialog.figures.discount }
        MenuSeparator { Layout.fillWidth: true }
        Label { objectName: "confirmTotal"; text: "Total Due: " + dialog.figures.totalDue; font.bold: true }
        Label { objectName: "confirmTendered"; text: "Amount Tendered: " + dialog.figures.amountTendered }
        Label {
            objectName: "confirmChange"
            text: "Change: " + dialog.figures.change
            font.bold: true
            color: Theme.green
        }
        Label {
            objectName: "confirmCustomer"
            visible: dialog.figures.hasCustomer === true
            text: "Customer: " + dialog.figures.customerName
            font.italic: true
        }
    }

    footer: DialogButtonBox {
        Button {
            id: cancelButton
            objectName: "cancelButton"
            flat: true
            Accessible.name: "Cancel"
            Accessible.onPressAction: clicked()
            // The role enum comes from a type Qt 6.4 does not describe to qmllint.
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole // qmllint disable type
            // A Label: no mnemonic, no capitals.
            contentItem: Label { text: "Cancel"; color: Theme.primary; font.bold: true }
        }
        RaisedButton {
            objectName: "confirmButton"
            Material.background: Theme.primary
            Accessible.name: "Confirm & Process"
            Accessible.onPressAction: clicked()
            // The role enum comes from a type Qt 6.4 does not describe to qmllint.
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole // qmllint disable type
            contentItem: Label { text: "Confirm & Process"; color: Theme.onPrimary; font.bold: true }
        }
    }

    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: dialog.opened
        onActivated: cancelButton.activeFocus ? dialog.reject() : dialog.accept()
    }

    // The screen went away: the question is gone with it.
    Connections {
        target: dialog.screenState
        function onClosed() { dialog.close() }
    }
    onScreenStateChanged: if (!screenState) close()

    onAccepted: answer(SalesScreenState.Yes)
    onRejected: answer(SalesScreenState.No)
    onClosed: answer(SalesScreenState.Dismissed)
}
