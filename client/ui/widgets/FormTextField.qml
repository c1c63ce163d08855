import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Kelmora

// A form's text field: outlined (corner radius 10), its label on the top
// border, a hint while empty, an optional leading icon, and the validation
// message of the last check below it in the error colour. The message is
// set by the screen's state; the field never validates by itself.
ColumnLayout {
    id: root

    property alias text: field.text
    property string label
    property string hint
    property string leadingIcon
    property string errorText
    property alias echoMode: field.echoMode
    property alias inputMethodHints: field.inputMethodHints
    // Qt.EnterKeyNext, Qt.EnterKeyDone, ...
    property int enterKeyType: Qt.EnterKeyDefault
    property alias readOnly: field.readOnly
    // The inner text field (focus, tests).
    readonly property alias input: field
    property color errorColor: Theme.error
    property color accentColor: Material.primary

    // Enter / the keyboard's action key.
    signal accepted()
    // Text changed by the user (not by a binding).
    signal textEdited()

    function forceFieldFocus() {
        field.forceActiveFocus()
    }

    spacing: 4

    TextField {
        id: field

        readonly property bool showsError: root.errorText.length > 0
        readonly property color outlineColor: showsError ? root.errorColor
                                                       : activeFocus ? root.accentColor
                                                                     : Material.hintTextColor

        Layout.fillWidth: true
        Layout.topMargin: floatingLabel.height / 2
        placeholderText: root.hint
        leftPadding: root.leadingIcon.length > 0 ? 48 : 16
        rightPadding: 16
        topPadding: 16
        bottomPadding: 16
        selectByMouse: true
        EnterKey.type: root.enterKeyType
        Accessible.name: root.label
        Accessible.description: root.errorText

        onAccepted: root.accepted()
        onTextEdited: root.textEdited()

        background: Rectangle {
            implicitWidth: 240
            implicitHeight: 56
            radius: 10
            color: "transparent"
            border.width: field.activeFocus ? 2 : 1
            border.color: field.outlineColor
        }

        Icon {
            name: root.leadingIcon
            visible: root.leadingIcon.length > 0
            size: 24
            color: field.showsError ? root.errorColor : Material.foreground
            opacity: field.showsError ? 1 : 0.7
            anchors.left: parent.left
            anchors.leftMargin: 12
            anchors.verticalCenter: parent.verticalCenter
        }

        // The label sits on the top border, on the page's background.
        Label {
            id: floatingLabel
            objectName: "fieldLabel"
            text: root.label
            font.pixelSize: 12
            color: field.showsError ? root.errorColor
                                    : field.activeFocus ? root.accentColor : Material.secondaryTextColor
            leftPadding: 4
            rightPadding: 4
            x: 12
            y: -height / 2
            background: Rectangle { color: root.Material.backgroundColor }
        }
    }

    Label {
        objectName: "fieldError"
        visible: root.errorText.length > 0
        text: root.errorText
        color: root.errorColor
        font.pixelSize: 12
        wrapMode: Text.WordWrap
        Layout.fillWidth: true
        Layout.leftMargin: 16
    }
}
