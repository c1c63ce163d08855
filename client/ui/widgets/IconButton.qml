import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// An icon-only button; its tooltip is also its accessible name.
ToolButton {
    id: button

    property string iconName
    property string tooltip
    property real iconSize: 24

    contentItem: Icon {
        name: button.iconName
        size: button.iconSize
        color: button.Material.foreground
    }
    ToolTip.text: tooltip
    ToolTip.visible: hovered && tooltip.length > 0
    ToolTip.delay: 500
    Accessible.name: tooltip
    Accessible.onPressAction: if (enabled) clicked()
}
