import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Kelmora

// A filter chip: a small outlined toggle with a check mark while selected.
AbstractButton {
    id: chip

    checkable: true
    implicitHeight: 36
    implicitWidth: implicitContentWidth + 24
    Accessible.role: Accessible.CheckBox
    Accessible.name: text
    Accessible.checkable: true
    Accessible.checked: checked
    Accessible.onPressAction: toggle()
    Accessible.onToggleAction: toggle()

    background: Rectangle {
        radius: 8
        color: chip.checked ? Qt.rgba(chip.Material.primary.r, chip.Material.primary.g,
                                      chip.Material.primary.b, 0.15)
                            : "transparent"
        border.width: 1
        border.color: chip.checked ? chip.Material.primary : chip.Material.hintTextColor
    }

    contentItem: Item {
        implicitWidth: children[0].implicitWidth
        RowLayout {
            anchors.centerIn: parent
            spacing: 4
            Icon {
                visible: chip.checked
                name: "check"
                size: 18
                color: chip.Material.primary
            }
            Label {
                text: chip.text
                font.pixelSize: 14
            }
        }
    }
}
