import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Controls.Material.impl
import Kelmora

// The lines marked "qmllint disable unqualified" use this file's ids inside
// its components (delegates, a view's header or footer, dialogs). That is
// sound QML, but the qmllint of Qt 6.4 sees those ids only under
// "pragma ComponentBehavior: Bound", which Qt 6.4 itself cannot run for a
// view's header and footer, a Loader's component or a calendar's delegate.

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
            elevation: button.Material.elevation // qmllint disable unqualified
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
