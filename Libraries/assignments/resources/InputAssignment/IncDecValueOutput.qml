// Steps the target through its own incValue/decValue on every press,
// repeating while held with autoRepeat.
import QtQuick 2.0

Item {
    id: output

    property QtObject target: null
    property real changeAmount: 0.1
    property bool increaseValue: true
    property real minimum: 0.0
    property real maximum: 1.0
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

    function setValue(channel, value, enabled) {
        if (!enabled)
            return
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
        if (increaseValue)
            t.incValue(changeAmount, maximum, minimum, roundRobin, false)
        else
            t.decValue(changeAmount, minimum, maximum, roundRobin, false)
    }
}
