// Tells a tap from a hold of holdDurationMs.
import QtQuick 2.12

Item {
    id: button

    property alias holdDurationMs: holdTimer.interval
    property bool tapOnPress: true

    signal hold()
    signal tap()

    Timer {
        id: holdTimer
        property bool finished: false
        interval: 2000
        repeat: false
        onTriggered: button._holdFinished()
    }

    function _holdFinished() {
        holdTimer.stop()
        holdTimer.finished = true
        button.hold()
    }

    function setValue(channel, value, enabled) {
        if (!enabled) {
            holdTimer.stop()
            return
        }
        if (value !== 0) {
            if (tapOnPress)
                button.tap()
            holdTimer.finished = false
            holdTimer.start()
        } else if (!holdTimer.finished) {
            holdTimer.stop()
            if (!tapOnPress)
                button.tap()
        }
    }
}
