import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Controls.Material.impl
import Kelmora

// A raised button of the theme: the Material style's button (its colours,
// shadow and ripple) with the corner radius Theme.raisedButtonRadius.
Button {
    id: button

    background: Rectangle {
        implicitWidth: 64
        implicitHeight: button.Material.buttonHeight

        radius: Theme.raisedButtonRadius
        color: !button.enabled ? button.Material.buttonDisabledColor :
                button.highlighted ? button.Material.highlightedButtonColor : button.Material.buttonColor

        layer.enabled: button.enabled && button.Material.buttonColor.a > 0
        layer.effect: ElevationEffect {
            elevation: button.Material.elevation
        }

        Ripple {
            clipRadius: Theme.raisedButtonRadius
            width: parent.width
            height: parent.height
            pressed: button.pressed
            anchor: button
            active: enabled && (button.down || button.visualFocus || button.hovered)
            color: button.Material.rippleColor
        }
    }
}
