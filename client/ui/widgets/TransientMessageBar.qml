import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Kelmora

// The bar at the bottom of the window that shows the app's transient message
// queue, one message at a time. The queue decides what is shown and for how
// long; the bar only draws it: the coloured background of the coloured looks,
// the dark default look otherwise, white text. Place one over the whole
// window, above the screens: it fills its parent and draws along the bottom
// edge. It takes no taps at all: a tap on the bar reaches the control
// beneath it (the sale screen's buttons sit along the bottom edge).
Item {
    id: root

    // What is on screen. Kept while the bar fades out, so the last message
    // does not vanish before the bar does.
    property string shownText: ""
    property color shownBackground: TransientMessages.background
    readonly property bool showing: TransientMessages.showing

    anchors.fill: parent
    z: 1000
    visible: opacity > 0
    opacity: showing ? 1 : 0
    // A disabled item is passed over when taps are delivered.
    enabled: false

    function update() {
        if (TransientMessages.showing) {
            shownText = TransientMessages.text
            shownBackground = TransientMessages.background
        }
    }

    Connections {
        target: TransientMessages
        function onCurrentChanged() { root.update() }
    }
    Component.onCompleted: update()

    Behavior on opacity {
        NumberAnimation { duration: 180; easing.type: Easing.OutCubic }
    }

    // The strip along the bottom edge the bar slides up into.
    Item {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: bar.height
        clip: true

        Pane {
            id: bar
            objectName: "transientMessageBar"
            // Full width along the bottom edge; slides up as it appears.
            y: root.showing ? 0 : height
            width: parent.width
            height: Math.max(48, label.implicitHeight + 28)
            padding: 0
            Material.background: root.shownBackground
            Material.elevation: 6

            Behavior on y {
                NumberAnimation { duration: 180; easing.type: Easing.OutCubic }
            }

            Label {
                id: label
                objectName: "transientMessageText"
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                anchors.leftMargin: 16
                anchors.rightMargin: 16
                text: root.shownText
                color: Theme.white
                font.pixelSize: 14
                wrapMode: Text.Wrap
                maximumLineCount: 4
                elide: Text.ElideRight
            }
        }
    }
}
