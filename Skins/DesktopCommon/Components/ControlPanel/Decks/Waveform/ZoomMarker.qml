import QtQuick 2.0

// How many seconds the scrolling waveform shows, named in its corner while
// the zoom changes.
Text {
    id: marker

    property real seconds: 0

    font.pixelSize: 11
    opacity: 0
    text: seconds.toFixed(0) + " s"

    onSecondsChanged: fade.restart()

    SequentialAnimation {
        id: fade
        PropertyAction { target: marker; property: "opacity"; value: 1 }
        PauseAnimation { duration: 900 }
        NumberAnimation { target: marker; property: "opacity"; to: 0; duration: 300 }
    }
}
