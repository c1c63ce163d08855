import QtQuick
import QtQuick.Controls

// Shown while the stored session is restored: a bare screen with a circular
// progress indicator, nothing else.
Item {
    anchors.fill: parent

    BusyIndicator {
        objectName: "waitingIndicator"
        anchors.centerIn: parent
        running: true
    }
}
