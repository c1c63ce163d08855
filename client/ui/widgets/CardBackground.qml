import QtQuick
import QtQuick.Controls.Material.impl
import Kelmora

// The theme's card face: a rounded rectangle (Theme.cardRadius) in the
// surface colour with the Material shadow of its elevation. The background
// of Card and of cards that are one tap target.
Rectangle {
    id: face

    property int elevation: Theme.cardElevation

    radius: Theme.cardRadius
    color: Theme.surface
    layer.enabled: elevation > 0
    layer.effect: ElevationEffect { elevation: face.elevation }
}
