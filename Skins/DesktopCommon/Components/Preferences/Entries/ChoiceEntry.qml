import QtQuick 2.5
import "../../../Items/ComboBox"

// A choice among the entries of a string-list preference, in a list that
// opens; `displayText` may word an entry for the reader.
EntryBase {
    id: entry
    property var displayText: function(text) { return text.length > 0 ? text : qsTr("Automatic") }
    ComboBox {
        width: parent.width
        prop: entry.prop
        displayText: entry.displayText
        tooltipTitle: entry.label
        tooltip: entry.hint
    }
}
