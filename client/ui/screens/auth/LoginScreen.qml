import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Kelmora

// The login screen: logo, heading, the two fields, the error text of the last
// failed login, and the Login button (a progress indicator while a login
// runs). The behaviour lives in LoginScreenState.
Page {
    id: screen
    objectName: "loginScreen"

    readonly property LoginScreenState screenState: LoginScreenState {
        authProvider: Registry.authProvider
    }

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

            // Centred by filling the column's width rather than by
            // Layout.alignment: a Qt.Alignment value is a set of flags, which
            // the engine only works out at run time, at the cost of copying
            // the whole Qt namespace before the first frame.
            Item {
                Layout.fillWidth: true
                implicitHeight: 120

                Image {
                    id: logo
                    objectName: "logoImage"
                    anchors.fill: parent
                    source: "image://assets/images/kelmorapos-logo.png"
                    cache: false
                    fillMode: Image.PreserveAspectFit
                    visible: status === Image.Ready
                    Accessible.role: Accessible.Graphic
                    Accessible.name: "Kelmora POS"
                }
                // Stands in when the logo cannot be loaded; only made then.
                Loader {
                    anchors.centerIn: parent
                    active: logo.status === Image.Error || logo.status === Image.Null
                    sourceComponent: Icon {
                        objectName: "logoFallback"
                        name: "store"
                        size: 120
                        color: Theme.primary
                    }
                }
            }

            Label {
                objectName: "heading"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                Layout.topMargin: 24
                text: "Welcome"
                font.pixelSize: 28
                font.bold: true
                color: Theme.primary
            }

            FormTextField {
                id: usernameField
                objectName: "usernameField"
                Layout.fillWidth: true
                Layout.topMargin: 32
                label: "Username"
                hint: "Enter your username"
                leadingIcon: "person"
                errorText: screen.screenState.usernameError
                errorColor: Theme.error
                accentColor: Theme.primary
                inputMethodHints: InputHints.plainText
                enterKeyType: Qt.EnterKeyNext
                onTextEdited: screen.screenState.username = text
                onAccepted: passwordField.forceFieldFocus()
            }

            FormTextField {
                id: passwordField
                objectName: "passwordField"
                Layout.fillWidth: true
                Layout.topMargin: 16
                label: "Password"
                hint: "Enter your password"
                leadingIcon: "lock"
                echoMode: TextInput.Password
                errorText: screen.screenState.passwordError
                errorColor: Theme.error
                accentColor: Theme.primary
                inputMethodHints: InputHints.secret
                enterKeyType: Qt.EnterKeyDone
                onTextEdited: screen.screenState.password = text
                onAccepted: screen.screenState._submitLogin()
            }

            Label {
                objectName: "loginError"
                Layout.fillWidth: true
                Layout.topMargin: 16
                visible: screen.screenState.errorText.length > 0
                text: screen.screenState.errorText
                color: Theme.error
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
            }

            Item {
                Layout.fillWidth: true
                Layout.topMargin: 24
                implicitHeight: 50

                Button {
                    id: loginButton
                    objectName: "loginButton"
                    anchors.fill: parent
                    visible: !screen.screenState.busy
                    text: "Login"
                    font.pixelSize: 18
                    font.bold: true
                    font.capitalization: Font.MixedCase
                    topInset: 0
                    bottomInset: 0
                    Material.background: Theme.primary
                    Material.foreground: Theme.onPrimary
                    background: Rectangle {
                        radius: Theme.raisedButtonRadius
                        color: loginButton.down ? Qt.darker(Theme.primary, 1.2) : Theme.primary
                    }
                    Accessible.name: "Login"
                    Accessible.onPressAction: clicked()
                    onClicked: screen.screenState._submitLogin()
                }

                BusyIndicator {
                    objectName: "loginProgress"
                    anchors.centerIn: parent
                    height: 48
                    width: 48
                    visible: screen.screenState.busy
                    running: visible
                    Accessible.name: "Logging in"
                }
            }

            Item { implicitHeight: 24 }
        }
    }
}
