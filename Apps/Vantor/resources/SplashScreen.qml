import QtQuick 2.12

Rectangle {
    width: 480
    height: 240
    color: "#202020"

    Text {
        anchors.centerIn: parent
        color: "#e0e0e0"
        text: progressManager.statusMessage
    }

    Rectangle {
        anchors.left: parent.left
        anchors.bottom: parent.bottom
        height: 4
        width: parent.width * progressManager.progress
        color: "#e0e0e0"
    }
}
