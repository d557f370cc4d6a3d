import QtQuick 2.0
import StateMap 1.0

// "FocusArea": the focus areas available now, as a string list. `setAreas`
// replaces the entries and keeps the current area when it is still there.
StateProperty {
    id: focusArea

    readonly property string current: translator ? translator.string : ""
    readonly property int count: translator ? translator.numEntries : 0

    function setAreas(areas) {
        if (!translator)
            return
        var keep = areas.indexOf(current)
        translator.setQStringListWithIndex(areas, keep >= 0 ? keep : 0, 0)
    }
    function step(delta) {
        if (!translator || count === 0)
            return
        translator.index = (translator.index + delta + count) % count
    }

    name: "FocusArea"
    translatorType: 4
}
