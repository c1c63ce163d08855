import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Kelmora

// The root view: title, theme, and the one navigation stack whose bottom
// screen is the auth gate; the transient message bar above everything.
ApplicationWindow {
    id: window
    width: 1280
    height: 800
    visible: true
    title: "Kelmora POS App"

    Material.theme: Material.Light
    Material.primary: Material.DeepPurple
    Material.accent: Material.Amber

    StackView {
        id: stack
        objectName: "navigationStack"
        anchors.fill: parent
        initialItem: AuthGate {}
        Component.onCompleted: Navigator.stack = stack
    }

    TransientMessageBar {}
}
