import QtQuick
import QtQuick.Controls

// Shown while the stored session is restored: a bare screen with a circular
// progress indicator, nothing else.
ApplicationWindow {
    width: 1280
    height: 800
    visible: true

    BusyIndicator {
        objectName: "waitingIndicator"
        anchors.centerIn: parent
        running: true
    }
}
