import QtQuick 2.0
import "../../../Scheme"

// The pitch fader ("Speed", its range "SpeedRange"): a vertical fader whose
// centre is the track's own tempo, up is faster. Drag to move it, the wheel
// steps it, a double click returns it to the centre. `offset` is the shown
// pitch offset in per cent.
Base {
    id: speed

    readonly property real position: slider.value
    readonly property real range: parseFloat(rangeValue.string) > 0 ? parseFloat(rangeValue.string) : 8
    readonly property real offset: slider.unnormalized
    readonly property string offsetText: (offset >= 0 ? "+" : "") + offset.toFixed(1) + " %"

    objectName: "speed" + deck
    implicitWidth: 34

    StateValue { id: slider; path: speed.at("Speed") }
    StateValue { id: rangeValue; path: speed.at("SpeedRange") }
    ATrackDeck { id: look }

    Text {
        id: rangeLabel
        anchors.top: parent.top
        anchors.horizontalCenter: parent.horizontalCenter
        text: "±" + speed.range.toFixed(0)
        color: look.text
        font.family: look.fontFamily
        font.pixelSize: look.smallSize
    }
    Rectangle {
        id: track
        objectName: "speedTrack" + speed.deck
        anchors.top: rangeLabel.bottom
        anchors.bottom: parent.bottom
        anchors.topMargin: 4
        anchors.bottomMargin: 8
        anchors.horizontalCenter: parent.horizontalCenter
        width: 4
        radius: 2
        color: look.track

        // The centre mark: the track's own tempo.
        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            anchors.horizontalCenter: parent.horizontalCenter
            width: 18
            height: 1
            color: look.text
        }
        Rectangle {
            id: handle
            objectName: "speedHandle" + speed.deck
            anchors.horizontalCenter: parent.horizontalCenter
            width: 26
            height: 12
            radius: 2
            y: (1 - speed.position) * (track.height - height)
            color: Math.abs(speed.offset) < 0.05 ? look.buttonUp : speed.deckColor
            border.color: look.text
        }
    }
    MouseArea {
        id: area
        anchors.fill: track
        anchors.leftMargin: -14
        anchors.rightMargin: -14
        preventStealing: true
        function moveTo(y) {
            slider.setValue(1 - (y - handle.height / 2) / (track.height - handle.height))
        }
        onPressed: moveTo(mouse.y)
        onPositionChanged: if (pressed) moveTo(mouse.y)
        onDoubleClicked: slider.setValue(0.5)
        onWheel: slider.setValue(speed.position + (wheel.angleDelta.y > 0 ? 0.005 : -0.005))
    }
}
