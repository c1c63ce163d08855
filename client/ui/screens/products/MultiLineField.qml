import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Kelmora

// A multi-line form field in the look of FormTextField: outlined, its label
// on the top border, a hint while empty, a leading icon; `lines` lines high,
// scrolling beyond that.
ColumnLayout {
    id: root

    property alias text: area.text
    property string label
    property string hint
    property string leadingIcon
    property int lines: 3
    property color accentColor: Material.primary
    readonly property alias input: area

    spacing: 4

    Item {
        id: frame
        Layout.fillWidth: true
        Layout.topMargin: floatingLabel.height / 2
        implicitHeight: Math.ceil(area.font.pixelSize * 1.4 * root.lines) + 32

        Rectangle {
            anchors.fill: parent
            radius: 10
            color: "transparent"
            border.width: area.activeFocus ? 2 : 1
            border.color: area.activeFocus ? root.accentColor : Material.hintTextColor
        }

        Icon {
            name: root.leadingIcon
            visible: root.leadingIcon.length > 0
            size: 24
            color: Material.foreground
            opacity: 0.7
            anchors.left: parent.left
            anchors.leftMargin: 12
            anchors.top: parent.top
            anchors.topMargin: 16
        }

        ScrollView {
            id: scroller
            anchors.fill: parent
            anchors.leftMargin: root.leadingIcon.length > 0 ? 36 : 4
            anchors.topMargin: 4
            anchors.bottomMargin: 4

            TextArea {
                id: area
                placeholderText: root.hint
                wrapMode: TextEdit.Wrap
                selectByMouse: true
                leftPadding: 12
                rightPadding: 12
                topPadding: 12
                bottomPadding: 12
                background: null
                Accessible.name: root.label
                // Tab moves on through the form rather than typing a tab.
                Keys.onTabPressed: function (event) {
                    area.nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
                }
                Keys.onBacktabPressed: function (event) {
                    area.nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
                }
            }
        }

        Label {
            id: floatingLabel
            text: root.label
            font.pixelSize: 12
            color: area.activeFocus ? root.accentColor : Material.secondaryTextColor
            leftPadding: 4
            rightPadding: 4
            x: 12
            y: -height / 2
            background: Rectangle { color: root.Material.backgroundColor }
        }
    }
}
