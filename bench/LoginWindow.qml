import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// The floor of the app's start-up to its login screen: the login screen's
// controls as the app draws them (logo, heading, the two outlined fields with
// their icons and labels, the Login button), in the app window's size, title
// and theme, written in plain QML with nothing of the app behind it.
ApplicationWindow {
    id: window
    width: 1280
    height: 800
    visible: true
    title: "Kelmora POS App"

    Material.theme: Material.Light
    Material.primary: Material.DeepPurple
    Material.accent: Material.Amber

    readonly property color primary: "#673ab7"
    readonly property color error: "#ba1a1a"

    FontLoader {
        id: icons
        source: "qrc:/fonts/MaterialIcons-Regular.ttf"
    }

    component Field: ColumnLayout {
        id: field
        property string label
        property string hint
        property string icon
        property string iconFamily
        property alias echoMode: input.echoMode
        readonly property color accent: "#673ab7"
        readonly property color errorColor: "#ba1a1a"
        spacing: 4

        TextField {
            id: input
            Layout.fillWidth: true
            Layout.topMargin: fieldLabel.height / 2
            placeholderText: field.hint
            leftPadding: 48
            rightPadding: 16
            topPadding: 16
            bottomPadding: 16
            selectByMouse: true

            background: Rectangle {
                implicitWidth: 240
                implicitHeight: 56
                radius: 10
                color: "transparent"
                border.width: input.activeFocus ? 2 : 1
                border.color: input.activeFocus ? field.accent : input.Material.hintTextColor
            }

            Text {
                text: field.icon
                font.family: field.iconFamily
                font.pixelSize: 24
                width: 24
                height: 24
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                renderType: Text.QtRendering
                color: input.Material.foreground
                opacity: 0.7
                anchors.left: parent.left
                anchors.leftMargin: 12
                anchors.verticalCenter: parent.verticalCenter
            }

            Label {
                id: fieldLabel
                text: field.label
                font.pixelSize: 12
                color: input.activeFocus ? field.accent : input.Material.secondaryTextColor
                leftPadding: 4
                rightPadding: 4
                x: 12
                y: -height / 2
                background: Rectangle { color: field.Material.backgroundColor }
            }
        }

        Label {
            visible: false
            color: field.errorColor
            font.pixelSize: 12
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
            Layout.leftMargin: 16
        }
    }

    Page {
        anchors.fill: parent

        Flickable {
            id: scroller
            anchors.fill: parent
            contentWidth: width
            contentHeight: Math.max(height, form.implicitHeight + 48)
            boundsBehavior: Flickable.StopAtBounds
            clip: true

            ColumnLayout {
                id: form
                width: Math.min(scroller.width - 48, 480)
                x: (scroller.width - width) / 2
                y: Math.max(24, (scroller.contentHeight - implicitHeight) / 2)
                spacing: 0

                Image {
                    Layout.fillWidth: true
                    Layout.preferredHeight: 120
                    source: "qrc:/images/kelmorapos-logo.png"
                    fillMode: Image.PreserveAspectFit
                }

                Label {
                    Layout.fillWidth: true
                    Layout.topMargin: 24
                    horizontalAlignment: Text.AlignHCenter
                    text: "Welcome"
                    font.pixelSize: 28
                    font.bold: true
                    color: window.primary
                }

                Field {
                    Layout.fillWidth: true
                    Layout.topMargin: 32
                    label: "Username"
                    hint: "Enter your username"
                    icon: "person"
                    iconFamily: icons.name
                }

                Field {
                    Layout.fillWidth: true
                    Layout.topMargin: 16
                    label: "Password"
                    hint: "Enter your password"
                    icon: "lock"
                    iconFamily: icons.name
                    echoMode: TextInput.Password
                }

                Label {
                    Layout.fillWidth: true
                    Layout.topMargin: 16
                    visible: false
                    color: window.error
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                }

                Item {
                    Layout.fillWidth: true
                    Layout.topMargin: 24
                    implicitHeight: 50

                    Button {
                        id: loginButton
                        anchors.fill: parent
                        text: "Login"
                        font.pixelSize: 18
                        font.bold: true
                        font.capitalization: Font.MixedCase
                        topInset: 0
                        bottomInset: 0
                        Material.foreground: "white"
                        background: Rectangle {
                            radius: 10
                            color: loginButton.down ? Qt.darker(window.primary, 1.2) : window.primary
                        }
                    }

                    BusyIndicator {
                        anchors.centerIn: parent
                        width: 48
                        height: 48
                        visible: false
                        running: visible
                    }
                }

                Item { implicitHeight: 24 }
            }
        }
    }
}
