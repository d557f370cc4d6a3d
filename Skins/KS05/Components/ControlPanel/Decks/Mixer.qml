import QtQuick 2.0
import "../../../../DesktopCommon/Components/ControlPanel/Mixer"
import "../../../../DesktopCommon/Scheme"

// The mixer between the decks: the two channels' controls the
// configuration has, and the crossfader at the bottom.
Rectangle {
    objectName: "mixer"
    color: "transparent"
    border.color: AItems.border
    radius: 3

    Text {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: parent.top
        anchors.topMargin: 4
        text: qsTr("MIXER")
        color: AItems.textDim
        font.pixelSize: 11
        font.bold: true
    }
    Row {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: parent.top
        anchors.topMargin: 22
        spacing: 20
        MixerChannel { channel: 1 }
        MixerChannel { channel: 2 }
    }
    Crossfader {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 8
        width: parent.width - 16
    }
}
