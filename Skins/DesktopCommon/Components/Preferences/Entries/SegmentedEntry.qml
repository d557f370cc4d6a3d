import QtQuick 2.5
import "../../../Scheme"
import "../../../Items/Buttons"

// A choice among a few entries of a string-list preference, all in view as
// a row of buttons; the chosen one is lit.
EntryBase {
    id: entry
    property var displayText: function(text) { return text }
    Row {
        anchors.right: parent.right
        spacing: 2
        Repeater {
            model: entry.translator && entry.translator.entries ? entry.translator.entries : []
            Button {
                objectName: entry.objectName.length > 0 ? entry.objectName + "_" + index : ""
                text: entry.displayText(modelData)
                checked: entry.translator ? entry.translator.index === index : false
                tooltipTitle: entry.label
                tooltip: entry.hint
                onClicked: if (entry.translator) entry.translator.index = index
            }
        }
    }
}
