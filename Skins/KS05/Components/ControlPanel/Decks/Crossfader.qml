import QtQuick 2.0
import "../../../../DesktopCommon/Items/Sliders"
import "../../../../DesktopCommon/Scheme"

// The crossfader between the decks ("/Engine/Mixer/Crossfader/Position"):
// left is deck 1, right deck 2; a double click centres it.
Item {
    objectName: "crossfader"
    implicitWidth: 160
    implicitHeight: 34

    Text {
        anchors.left: parent.left
        anchors.verticalCenter: fader.verticalCenter
        text: "1"
        color: AItems.textDim
        font.pixelSize: 11
        font.bold: true
    }
    Fader {
        id: fader
        objectName: "crossfaderFader"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        width: parent.width - 24
        height: 20
        vertical: false
        path: "/Engine/Mixer/Crossfader/Position"
        tooltipTitle: qsTr("Crossfader")
        tooltip: qsTr("Fades between deck 1 (left) and deck 2 (right); a double click centres it.")
    }
    Text {
        anchors.right: parent.right
        anchors.verticalCenter: fader.verticalCenter
        text: "2"
        color: AItems.textDim
        font.pixelSize: 11
        font.bold: true
    }
    Text {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: parent.top
        text: qsTr("CROSSFADER")
        color: AItems.textDim
        font.pixelSize: 11
    }
}
