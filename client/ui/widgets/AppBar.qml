import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Kelmora

// A screen's app bar: primary background, title centred, an optional leading
// icon button (menu or back) and action buttons on the right. Put
// IconButtons inside it as its actions.
ToolBar {
    id: bar

    property string title
    // Empty: no leading button.
    property string leadingIcon
    property string leadingTooltip
    default property alias actions: actionRow.data

    signal leadingClicked()

    Material.background: Theme.primary
    Material.foreground: Theme.onPrimary
    Material.elevation: Theme.appBarElevation
    implicitHeight: 56

    IconButton {
        id: leading
        objectName: "appBarLeading"
        visible: bar.leadingIcon.length > 0
        iconName: bar.leadingIcon
        tooltip: bar.leadingTooltip
        anchors.left: parent.left
        anchors.leftMargin: 4
        anchors.verticalCenter: parent.verticalCenter
        onClicked: bar.leadingClicked()
    }

    Label {
        objectName: "appBarTitle"
        text: bar.title
        font.pixelSize: 20
        font.weight: Font.Medium
        color: Theme.onPrimary
        elide: Text.ElideRight
        horizontalAlignment: Text.AlignHCenter
        anchors.centerIn: parent
        width: Math.min(implicitWidth,
                        parent.width - 2 * Math.max(leading.visible ? leading.width + 8 : 16,
                                                    actionRow.width + 8))
        Accessible.role: Accessible.Heading
    }

    Row {
        id: actionRow
        anchors.right: parent.right
        anchors.rightMargin: 4
        anchors.verticalCenter: parent.verticalCenter
    }
}
