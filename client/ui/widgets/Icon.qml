import QtQuick

// A Material icon drawn from the embedded icon font by its ligature name
// ("store", "point_of_sale", ...). Decorative: it has no accessible name of its
// own; the control that holds it carries the name.
Text {
    id: icon

    property string name
    property real size: 24

    FontLoader {
        id: iconFont
        source: "qrc:/fonts/MaterialIcons-Regular.ttf"
    }

    text: name
    font.family: iconFont.status === FontLoader.Ready ? iconFont.font.family : "Material Icons"
    font.pixelSize: size
    width: size
    height: size
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    renderType: Text.QtRendering
    Accessible.ignored: true
}
