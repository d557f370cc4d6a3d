// Steps the target through a list of values; a target value not in the
// list starts the cycle again.
import QtQuick 2.0

QtObject {
    property QtObject target: null
    property var valueList: [0.0, 1.0]
    property bool valueListIsUnnormalized: false
    property int currentIdx: 0

    function setValue(channel, value, enabled) {
        if (!enabled)
            return
        var t = target ? target.get(channel, value) : null
        if (!t || t.editable === false)
            return
        var current = valueListIsUnnormalized ? t.unnormalized : t.value
        if (current !== valueList[currentIdx]) {
            var found = valueList.length
            for (var i = 0; i < valueList.length; ++i) {
                if (valueList[i] === current) {
                    found = i
                    break
                }
            }
            currentIdx = found
        }
        if (value > 0.5)
            currentIdx = currentIdx + 1
        if (currentIdx >= valueList.length)
            currentIdx = 0
        var entry = valueList[currentIdx]
        console.log(valueListIsUnnormalized, entry, currentIdx)
        if (valueListIsUnnormalized)
            t.unnormalized = entry
        else
            t.value = entry
        console.log(t.value)
    }
}
