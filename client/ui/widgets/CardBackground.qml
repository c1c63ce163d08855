import QtQuick
import QtQuick.Controls.Material.impl
import Kelmora

// The lines marked "qmllint disable unqualified" use this file's ids inside
// its components (delegates, a view's header or footer, dialogs). That is
// sound QML, but the qmllint of Qt 6.4 sees those ids only under
// "pragma ComponentBehavior: Bound", which Qt 6.4 itself cannot run for a
// view's header and footer, a Loader's component or a calendar's delegate.

// The theme's card face: a rounded rectangle (Theme.cardRadius) in the
// surface colour with the Material shadow of its elevation. The background
// of Card and of cards that are one tap target.
Rectangle {
    id: face

    property int elevation: Theme.cardElevation

    radius: Theme.cardRadius
    color: Theme.surface
    layer.enabled: elevation > 0
    layer.effect: ElevationEffect { elevation: face.elevation } // qmllint disable unqualified
}
