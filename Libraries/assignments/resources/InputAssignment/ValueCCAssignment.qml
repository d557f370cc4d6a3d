// Hands each value, through the optional transform, to the output; keeps
// the last value per channel to resend it when enabled changes.
import QtQuick 2.0

CCAssignment {
    id: assignment
    objectName: "Value CC Assignment"

    property QtObject valueTransform: null
    property QtObject output: null
    property bool enabled: true
    property bool resendValueOnEnabledChanged: false
    property var lastValue: []

    function onCC(channel, value, timestamp) {
        lastValue[channel] = value
        var value = valueTransform ? valueTransform.transformValue(value) : value
        if (output)
            output.setValue(channel, value, enabled, timestamp)
    }

    Component.onCompleted: {
        var values = []
        for (var i = 0; i < 16; ++i)
            values.push(-1.0)
        lastValue = values
    }

    onEnabledChanged: {
        if (!resendValueOnEnabledChanged || !lastValue || lastValue.length === 0)
            return
        if (channel === -1) {
            for (var c = 0; c < 16; ++c)
                if (lastValue[c] >= 0)
                    onCC(c, lastValue[c])
        } else if (channel >= 0 && channel < 16 && lastValue[channel] >= 0) {
            onCC(channel, lastValue[channel])
        }
    }
}
