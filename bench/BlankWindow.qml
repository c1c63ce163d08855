import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// The floor of the app's start-up: an empty Material window of the app
// window's size and theme.
ApplicationWindow {
    width: 1280
    height: 800
    visible: true
    title: "Blank"

    Material.theme: Material.Light
    Material.primary: Material.DeepPurple
    Material.accent: Material.Amber
}
