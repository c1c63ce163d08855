import QtQuick
import QtQuick.Controls

// Stand-in until the home screen is built.
Page {
    objectName: "homeScreen"
    Label {
        anchors.centerIn: parent
        text: "Home"
        font.pixelSize: 24
    }
}
