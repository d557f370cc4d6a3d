// The window shown while the program starts ("GUI" is the splash screen).
import QtQuick 2.0
import StateMap 1.0
import Vantor 1.0

Item {
    id: splash
    width: 473
    height: 300

    Image {
        anchors.fill: parent
        source: "qrc:/ScreenBackground.png"
    }

    Text {
        id: status
        anchors.left: parent.left
        anchors.leftMargin: 14
        anchors.right: version.left
        anchors.rightMargin: 14
        y: 264
        color: "#f5f5f5"
        font.pointSize: 12
        elide: Text.ElideRight
        text: GUI.statusMsg
    }

    Text {
        id: version
        anchors.right: parent.right
        anchors.rightMargin: 14
        y: 264
        horizontalAlignment: Text.AlignRight
        color: "#f5f5f5"
        font.pointSize: 12
        text: "v %1".arg(GUI.version())
    }

    Rectangle {
        id: progressBar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 10
        color: "#4d4c4e"

        Rectangle {
            anchors.left: parent.left
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            // Whole pixels: half a pixel at the end would be blended.
            width: Math.floor(GUI.progress * parent.width)
            color: "#01ec76"
        }
    }

    Text {
        anchors.centerIn: parent
        rotation: -45
        color: "red"
        font.pointSize: 60
        text: "BETA"
        visible: GUI.isBeta()
    }
}
