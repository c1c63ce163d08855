import QtQuick
import QtQuick.Controls

// A modal sheet sliding up from the bottom edge, made by
// Navigator.openBottomSheet(). It hosts one content item and reports how it
// ended through finished(result): the value given to finish(), or undefined
// when the user dismissed it. It destroys itself once closed.
Drawer {
    id: sheet

    signal finished(var result)

    property Item contentItemHost: host
    property var result: undefined
    // Set: the sheet may take the window's full height (its content
    // scrolls); otherwise it stops at nine tenths of it.
    property bool fullHeight: false

    edge: Qt.BottomEdge
    modal: true
    // Takes the keys while open (Tab stays inside it); Escape closes it.
    focus: true
    width: parent ? parent.width : 0
    height: Math.min(host.implicitHeight + 32,
                     parent ? parent.height * (fullHeight ? 1 : 0.9) : host.implicitHeight + 32)

    function finish(value) {
        result = value
        close()
    }

    Item {
        id: host
        anchors.fill: parent
        anchors.margins: 16
        implicitHeight: children.length > 0 ? children[0].implicitHeight : 0
    }

    onClosed: {
        finished(result)
        destroy()
    }
}
