import QtQuick

// A Material icon drawn from the embedded icon font by its ligature name
// ("store", "point_of_sale", ...). Decorative: it has no accessible name of its
// own; the control that holds it carries the name.
//
// The font is registered once at start-up (loadIconFont(): the app frame,
// main). A FontLoader here would register it again while the first screen is
// made, and every change of the font database makes each window drop its
// font cache and lay all of its texts out anew at its next frame.
Text {
    id: icon

    property string name
    property real size: 24

    text: name
    font.family: "Material Icons"
    font.pixelSize: size
    width: size
    height: size
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    renderType: Text.QtRendering
    Accessible.ignored: true
}
