import QtQuick 2.5
import "../../../Items/TextInputs"

// A text preference, stored on Return or when the field is left.
EntryBase {
    id: entry
    property string placeholder
    TextField {
        width: parent.width
        prop: entry.prop
        placeholder: entry.placeholder
        tooltipTitle: entry.label
        tooltip: entry.hint
    }
}
