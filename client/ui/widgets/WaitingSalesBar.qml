import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Kelmora

// The sales saved on this till that the back end has not confirmed yet,
// shown until there are none: how many wait to be sent, and how many the
// back end refused, with "Review" opening the short list of refused sales
// where each can be discarded. Hidden while nothing waits and nothing was
// refused.
Pane {
    id: bar
    objectName: "waitingSalesBar"

    property WaitingSalesProvider waitingSales: Registry.waitingSales
    readonly property int waitingCount: waitingSales ? waitingSales.waitingCount : 0
    readonly property int refusedCount: waitingSales ? waitingSales.refusedCount : 0

    visible: waitingCount > 0 || refusedCount > 0
    padding: 8
    leftPadding: 12
    Material.elevation: 0
    background: Rectangle {
        radius: 8
        color: "#FFF3E0"
        border.width: 1
        border.color: "#FFB74D"
    }
    Accessible.role: Accessible.StaticText
    Accessible.name: waitingText.text + " " + refusedText.text

    RowLayout {
        anchors.fill: parent
        spacing: 8

        Icon {
            name: "cloud_upload"
            size: 20
            color: "#E65100"
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 0
            Label {
                id: waitingText
                objectName: "waitingSalesText"
                Layout.fillWidth: true
                visible: bar.waitingCount > 0
                text: bar.waitingCount === 1
                      ? "1 sale saved on this till is waiting to be sent."
                      : bar.waitingCount + " sales saved on this till are waiting to be sent."
                wrapMode: Text.WordWrap
            }
            Label {
                id: refusedText
                objectName: "refusedSalesText"
                Layout.fillWidth: true
                visible: bar.refusedCount > 0
                text: bar.refusedCount === 1
                      ? "1 saved sale was refused by the back end."
                      : bar.refusedCount + " saved sales were refused by the back end."
                color: Theme.error
                wrapMode: Text.WordWrap
            }
        }
        Button {
            objectName: "reviewRefusedButton"
            visible: bar.refusedCount > 0
            text: "Review"
            flat: true
            font.capitalization: Font.MixedCase
            onClicked: refusedDialog.open()
        }
    }

    RefusedSalesDialog {
        id: refusedDialog
        parent: Overlay.overlay
        waitingSales: bar.waitingSales
    }
}
