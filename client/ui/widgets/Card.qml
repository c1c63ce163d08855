import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Kelmora

// A card of the theme: elevation Theme.cardElevation (set Material.elevation
// for another) with its shadow, corner radius Theme.cardRadius.
Pane {
    id: card

    Material.elevation: Theme.cardElevation
    background: CardBackground {
        elevation: card.Material.elevation
    }
}
