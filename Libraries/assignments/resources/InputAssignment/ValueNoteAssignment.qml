// Hands each value, through the optional transform, to the output; keeps
// the last value per channel to resend it when enabled changes.
import QtQuick 2.0

NoteAssignment {
    id: assignment
    objectName: "Value Note Assignment"

    property QtObject valueTransform: null
    property QtObject output: null
    property bool enabled: true
    property bool resendValueOnEnabledChanged: false
    property real initialValue: -1.0
    property var lastValue: []

    function onNote(channel, velocity, timestamp) {
        lastValue[channel] = velocity
        var value = valueTransform ? valueTransform.transformValue(velocity) : velocity
        if (output)
            output.setValue(channel, value, enabled, timestamp)
    }

    Component.onCompleted: {
        var values = []
        for (var i = 0; i < 16; ++i)
            values.push(initialValue)
        lastValue = values
    }

    onEnabledChanged: {
        if (!resendValueOnEnabledChanged || !lastValue || lastValue.length === 0)
            return
        if (channel === -1) {
            for (var c = 0; c < 16; ++c)
                if (lastValue[c] >= 0)
                    onNote(c, lastValue[c])
        } else if (channel >= 0 && channel < 16 && lastValue[channel] >= 0) {
            onNote(channel, lastValue[channel])
        }
    }
}
