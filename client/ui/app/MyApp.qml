import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

ApplicationWindow {
    id: window
    width: 1280
    height: 800
    visible: true
    title: "Kelmora POS App"

    Material.theme: Material.Light
    Material.primary: Material.DeepPurple
    Material.accent: Material.Amber
}
