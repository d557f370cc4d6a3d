// Sets a fixed value (or list index with unnormalized) on every value of at
// least minimumValue.
import QtQuick 2.0

QtObject {
    property QtObject target: null
    property bool unnormalized: false
    property real valueToSet: 0.0
    property real minimumValue: 0.0

    function setValue(channel, value, enabled) {
        if (!enabled || value < minimumValue)
            return
        var t = target ? target.get(channel, value) : null
        if (!t || t.editable === false)
            return
        if (unnormalized)
            t.unnormalized = valueToSet
        else
            t.setValue(valueToSet)
    }
}
