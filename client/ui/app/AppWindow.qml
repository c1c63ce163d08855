import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// The app's one window. It opens bare, with the toolkit's default look,
// holding the waiting screen; once the stored session is restored the app
// frame calls showAppLook() and puts MyApp in it in place of the waiting
// screen, for good.
ApplicationWindow {
    width: 1280
    height: 800
    visible: true

    // The app's title and theme, set on the window so that its dialogs and
    // popups get them too.
    function showAppLook() {
        title = "Kelmora POS App"
        Material.theme = Material.Light
        Material.primary = Material.DeepPurple
        Material.accent = Material.Amber
    }
}
