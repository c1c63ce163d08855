import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Kelmora

// Pull-to-refresh over a vertical Flickable: pulling its content down past
// the threshold and letting go emits `refresh`; the indicator then stays
// while `refreshing` is true (the screen's state sets it until its fetch
// completes). Place it over the flickable, e.g. `anchors.fill: flickable`.
Item {
    id: root

    property Flickable target
    property bool refreshing: false
    property real threshold: 80

    signal refresh()

    readonly property real pull: target ? Math.max(0, -target.verticalOvershoot) : 0

    Connections {
        target: root.target
        function onDraggingChanged() {
            if (!root.target.dragging && root.pull >= root.threshold && !root.refreshing)
                root.refresh()
        }
    }

    Pane {
        id: bubble
        objectName: "refreshIndicator"
        visible: root.refreshing || root.pull > 0
        width: 40
        height: 40
        padding: 6
        anchors.horizontalCenter: parent.horizontalCenter
        y: root.refreshing ? 16 : Math.min(root.pull, root.threshold) - height / 2
        Material.elevation: 4
        background: Rectangle {
            radius: width / 2
            color: Theme.white
            border.color: Theme.grey300
        }

        BusyIndicator {
            anchors.fill: parent
            running: root.refreshing
            opacity: root.refreshing ? 1 : Math.min(1, root.pull / root.threshold)
            Material.accent: Theme.primary
            Accessible.name: "Refreshing"
        }
    }
}
