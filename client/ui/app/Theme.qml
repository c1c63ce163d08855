pragma Singleton
import QtQuick
import QtQuick.Controls.Material

// The app's theme in one place: the colour roles and the shapes of the
// common controls. MyApp applies the colours; screens read the rest.
QtObject {
    readonly property color primary: Material.color(Material.DeepPurple)
    readonly property color onPrimary: "white"
    readonly property color secondary: Material.color(Material.Amber)
    readonly property color onSecondary: "black"
    readonly property color tertiary: Material.color(Material.Green)
    readonly property color onTertiary: "white"
    readonly property color error: Material.color(Material.Red)

    readonly property int appBarElevation: 4
    readonly property int cardElevation: 4
    readonly property int cardRadius: 12
    readonly property int floatingButtonRadius: 15
    readonly property int raisedButtonRadius: 10
}
