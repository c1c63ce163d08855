import QtQuick
import QtQuick.Controls.Material.impl
import Kelmora

// The theme's card face: a rounded rectangle (Theme.cardRadius) in the
// surface colour with the Material shadow of its elevation. The background
// of Card and of cards that are one tap target.
//
// The shadow is the Material style's own: the three BoxShadows its
// ElevationEffect draws, with the same sizes and colours. They are drawn
// straight under the face (z below it) rather than through ElevationEffect
// as a layer, which would render each card into two offscreen images: a
// few dozen cards alive then cost tens of megabytes. (The layer also kept
// the shadow from showing through a translucent face; card faces here are
// opaque.)
Rectangle {
    id: face

    property int elevation: Theme.cardElevation

    // For each elevation, [offset, blur, spread] of the three shadows, as
    // ElevationEffect has them (taken there from Angular Material); cards
    // use 2 and 4, and anything above 8 is drawn as 8.
    readonly property var shadowSizes: [
        [[0, 0, 0], [0, 0, 0], [0, 0, 0]],
        [[1, 3, 0], [1, 1, 0], [2, 1, -1]],
        [[1, 5, 0], [2, 2, 0], [3, 1, -2]],
        [[1, 8, 0], [3, 4, 0], [3, 3, -2]],
        [[2, 4, -1], [4, 5, 0], [1, 10, 0]],
        [[3, 5, -1], [5, 8, 0], [1, 14, 0]],
        [[3, 5, -1], [6, 10, 0], [1, 18, 0]],
        [[4, 5, -2], [7, 10, 1], [2, 16, 1]],
        [[5, 5, -3], [8, 10, 1], [3, 14, 2]]
    ]
    readonly property var shadow: shadowSizes[Math.max(0, Math.min(elevation, shadowSizes.length - 1))]

    radius: Theme.cardRadius
    color: Theme.surface

    BoxShadow {
        z: -1
        visible: face.elevation > 0
        source: face
        offsetY: face.shadow[0][0]
        blurRadius: face.shadow[0][1]
        spreadRadius: face.shadow[0][2]
        color: Qt.rgba(0, 0, 0, 0.2)
    }
    BoxShadow {
        z: -1
        visible: face.elevation > 0
        source: face
        offsetY: face.shadow[1][0]
        blurRadius: face.shadow[1][1]
        spreadRadius: face.shadow[1][2]
        color: Qt.rgba(0, 0, 0, 0.14)
    }
    BoxShadow {
        z: -1
        visible: face.elevation > 0
        source: face
        offsetY: face.shadow[2][0]
        blurRadius: face.shadow[2][1]
        spreadRadius: face.shadow[2][2]
        color: Qt.rgba(0, 0, 0, 0.12)
    }
}
