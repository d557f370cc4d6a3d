// An ActionOutput over one of several targets, chosen by the value or
// stepped by presses.
import QtQuick 2.0

Item {
    id: multi

    property list<QtObject> targets
    property bool buttonInput: false
    property bool interleavedSwitch: false
    property int currentTarget: -1

    onTargetsChanged: {
        if (currentTarget >= targets.length)
            currentTarget = targets.length - 1
    }

    ActionOutput {
        id: inner
        target: multi.currentTarget >= 0 && multi.currentTarget < multi.targets.length
            ? multi.targets[multi.currentTarget] : null
    }

    function setValue(channel, value, enabled) {
        if (!enabled)
            return
        if (targets.length === 1) {
            currentTarget = 0
            inner.setValue(channel, value, true)
            return
        }
        var next
        if (buttonInput) {
            if (!(value > 0))
                return
            next = currentTarget + 1 >= targets.length ? 0 : currentTarget + 1
        } else {
            next = Math.floor(value * (targets.length - 1))
        }
        if (next === currentTarget)
            return
        var previous = currentTarget
        if (interleavedSwitch) {
            if (next >= 0 && next < targets.length) {
                currentTarget = next
                inner.setValue(channel, 1.0, true)
            }
            if (previous >= 0) {
                currentTarget = previous
                inner.setValue(channel, 0.0, true)
            }
            currentTarget = next
        } else {
            if (previous >= 0)
                inner.setValue(channel, 0.0, true)
            currentTarget = next
            if (next >= 0 && next < targets.length)
                inner.setValue(channel, 1.0, true)
        }
    }
}
