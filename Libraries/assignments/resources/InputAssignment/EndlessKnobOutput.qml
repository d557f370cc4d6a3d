// An accelerating relative knob: each message doubles the step (below
// biggestIncrement), every 150 ms the step halves back to smallestIncrement.
import QtQuick 2.0

QtObject {
    id: knob

    property QtObject target: null
    property bool unnormalized: false
    property real smallestIncrement: 0.01
    property real biggestIncrement: 1.0
    property real rangeMin: 0.0
    property real rangeMax: 1.0
    property bool roundRobin: false
    property real changeAmount: smallestIncrement

    property Timer _decay: Timer {
        interval: 150
        repeat: true
        running: true
        onTriggered: knob._decayStep()
    }

    function _decayStep() {
        if (changeAmount > smallestIncrement)
            changeAmount = changeAmount / 2
        else
            changeAmount = smallestIncrement
    }

    function setValue(channel, value, enabled, timestamp) {
        if (!enabled)
            return
        var t = target ? target.get(channel, value) : null
        if (!t || t.editable === false)
            return
        var stamp = timestamp === undefined ? 0 : timestamp
        if (value <= 0.5)
            t.incValue(changeAmount, rangeMax, rangeMin, roundRobin, unnormalized, stamp)
        else
            t.decValue(changeAmount, rangeMin, rangeMax, roundRobin, unnormalized, stamp)
        if (changeAmount * 2 < biggestIncrement)
            changeAmount = changeAmount * 2
    }
}
