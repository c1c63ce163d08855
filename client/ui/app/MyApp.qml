import QtQuick
import QtQuick.Controls
import Kelmora

// The app's content, put in the app window once the session is restored: the
// one navigation stack whose bottom screen is the auth gate, and the
// transient message bar above everything. The window carries the title and
// theme (AppWindow.showAppLook).
Item {
    anchors.fill: parent

    StackView {
        id: stack
        objectName: "navigationStack"
        anchors.fill: parent
        initialItem: AuthGate {}
        Component.onCompleted: Navigator.stack = stack
    }

    TransientMessageBar {}
}
