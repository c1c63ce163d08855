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

    FirstFrame { id: firstFrame }

    // The message bar, by file: it and its shadowed pane are loaded once the
    // first frame is on screen (or sooner, for a message that comes before
    // it), in the background, which keeps them out of the start-up. A message
    // shown meanwhile appears once the bar is made.
    Loader {
        objectName: "transientMessageBarLoader"
        anchors.fill: parent
        z: 1000
        asynchronous: true
        active: firstFrame.done || TransientMessages.showing
        source: "qrc:/Kelmora/ui/widgets/TransientMessageBar.qml"
    }
}
