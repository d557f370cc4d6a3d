// Jog wheels and endless knobs: style A (type 0 and 3) relative counted
// down from 127, style B (1) relative counted up from 64, style C (2) a
// wrapping position.
import QtQuick 2.0

QtObject {
    property QtObject target: null
    property int type: 0
    property real jogSensitivity: 1.0
    property real jogAcceleration: 1.0
    property bool invert: false
    property real rangeMin: 0.0
    property real rangeMax: 1.0
    property bool hasFineCC: false
    property bool roundRobin: true

    readonly property real _smallestJogStep: type < 2 ? 1 / 63 : (hasFineCC ? 1 / 16384 : 1 / 128)
    property real _previousValue: -1.0

    function setValue(channel, value, enabled, timestamp) {
        if (!enabled) {
            _previousValue = -1.0
            return
        }
        var decrease = false
        var amount = 0
        var smallest = jogSensitivity * _smallestJogStep
        if (type === 0 || type === 3) {
            var steps = value * 127
            if (steps >= 64) {
                decrease = true
                steps = 128 - steps
            }
            amount = jogSensitivity * steps / 63
        } else if (type === 1) {
            var relative = value
            if (relative >= 0.5) {
                decrease = true
                relative -= 0.5
            }
            var raw = jogSensitivity * relative * 2
            amount = smallest + jogAcceleration * (raw - smallest)
        } else if (type === 2) {
            if (_previousValue >= 0) {
                var d = 100 * (value - _previousValue)
                if (d > 50)
                    d -= 100
                else if (d < -50)
                    d += 100
                decrease = d < 0
                var rawC = jogSensitivity * Math.abs(d)
                amount = smallest + jogAcceleration * (rawC - smallest)
            }
            _previousValue = value
        } else {
            console.warn("Incorrect output type.")
        }
        var t = target ? target.get(channel, value) : null
        if (!t || t.editable === false)
            return
        var stamp = timestamp === undefined ? 0 : timestamp
        if (invert === decrease)
            t.incValue(amount, rangeMax, rangeMin, roundRobin, false, stamp)
        else
            t.decValue(amount, rangeMin, rangeMax, roundRobin, false, stamp)
    }
}
