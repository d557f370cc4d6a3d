import QtQuick 2.5
import "../../../Items/Primitives"
import "../../../Items/Tooltip"

// The time of day, hours and minutes, updated every few seconds.
Label {
    id: clock

    property date now: new Date()

    objectName: "clock"
    text: Qt.formatTime(now, "hh:mm")
    font.pixelSize: 14
    font.bold: true

    Timer {
        interval: 5000
        repeat: true
        running: true
        onTriggered: clock.now = new Date()
    }
    Tooltip { title: qsTr("Clock") }
}
