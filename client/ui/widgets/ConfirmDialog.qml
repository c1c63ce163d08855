import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Kelmora

// A question with "Cancel" (a text button) and a confirming raised button.
// Declare it in the screen that asks, so it goes away with that screen, and
// open() it. A tap outside or Esc
// closes it like "Cancel". `confirmed` is emitted after the dialog has been
// told to close.
Dialog {
    id: dialog

    property string text
    property string confirmText: "OK"
    property color confirmColor: Theme.primary
    property color confirmTextColor: Theme.onPrimary

    signal confirmed()

    modal: true
    dim: true
    // Takes the keys while open: Enter confirms (or presses the focused
    // "Cancel"), Escape cancels.
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 48 : 400, 400)
    padding: 24

    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: dialog.opened
        onActivated: cancelButton.activeFocus ? cancelButton.clicked() : confirmButton.clicked()
    }

    contentItem: Label {
        objectName: "dialogText"
        text: dialog.text
        wrapMode: Text.WordWrap
    }

    footer: Item {
        implicitHeight: buttons.implicitHeight + 16
        implicitWidth: buttons.implicitWidth + 32

        RowLayout {
            id: buttons
            spacing: 8
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.top: parent.top

            Button {
                id: cancelButton
                objectName: "dialogCancel"
                text: "Cancel"
                flat: true
                font.capitalization: Font.MixedCase
                Material.foreground: Theme.primary
                Accessible.name: text
                Accessible.onPressAction: clicked()
                onClicked: dialog.close()
            }
            Button {
                id: confirmButton
                objectName: "dialogConfirm"
                text: dialog.confirmText
                font.capitalization: Font.MixedCase
                Material.foreground: dialog.confirmTextColor
                Accessible.name: text
                Accessible.onPressAction: clicked()
                background: Rectangle {
                    implicitWidth: 88
                    implicitHeight: 40
                    radius: Theme.raisedButtonRadius
                    color: confirmButton.down ? Qt.darker(dialog.confirmColor, 1.2) : dialog.confirmColor
                }
                onClicked: {
                    dialog.close()
                    dialog.confirmed()
                }
            }
        }
    }
}
