import QtQuick
import QtQuick.Controls
import Kelmora

// The bottom screen of the navigation stack: the home screen while the
// session holds a valid token, the login screen otherwise. Evaluated again on
// every notification of the session; the screen shown stays (with its state)
// while the answer stays the same, and screens pushed above the gate are not
// touched.
Page {
    id: gate
    objectName: "authGate"

    readonly property var auth: Registry.authProvider
    readonly property bool showsHome: auth !== null && auth.isAuth
    // Loader.item is a QObject to the qmllint of Qt 6.4; the screens are Items.
    readonly property Item screen: loader.item // qmllint disable type

    // A dialog or sheet of the screen the session just left must not stay
    // over the new one.
    onShowsHomeChanged: Navigator.closeAll()

    Loader {
        id: loader
        anchors.fill: parent
        // By file rather than by type: the home screen and everything it
        // uses are only loaded once there is a session, which keeps them
        // out of the start-up to the login screen.
        source: gate.showsHome ? "../screens/home/HomeScreen.qml" : "../screens/auth/LoginScreen.qml"
    }
}
