// Adds changeAmount to the target on every press (also while disabled),
// repeating while held with autoRepeat.
import QtQuick 2.0

Item {
    id: output

    property QtObject target: null
    property real changeAmount: 0.1
    property real minimumValue: 0.0
    property real maximumValue: 1.0
    property bool roundRobin: false
    property bool autoRepeat: false
    property int autoRepeatWaitTimeInMS: 200

    Timer {
        id: repeatTimer
        property int storedChannel: 0
        property real storedValue: 0
        interval: output.autoRepeatWaitTimeInMS
        repeat: true
        onTriggered: output._change(storedChannel, storedValue)
    }

    function setValue(channel, value) {
        if (value > 0) {
            _change(channel, value)
            if (autoRepeat && !repeatTimer.running) {
                repeatTimer.storedChannel = channel
                repeatTimer.storedValue = value
                repeatTimer.start()
            }
        } else if (autoRepeat) {
            repeatTimer.stop()
        }
    }

    function _change(channel, value) {
        var t = target ? target.get(channel, value) : null
        if (!t || t.editable === false)
            return
        var next = t.value + changeAmount
        if (roundRobin) {
            if (next > maximumValue)
                next = minimumValue
            else if (next < minimumValue)
                next = maximumValue
        }
        // Out of range is dropped, never clamped.
        if (next >= minimumValue && next <= maximumValue)
            t.value = next
    }
}
