import QtQuick 2.5
import "../../../Items/Buttons"

// An on/off preference (a two-state property).
EntryBase {
    id: entry
    controlWidth: 60
    Switch {
        anchors.right: parent.right
        prop: entry.prop
        tooltipTitle: entry.label
        tooltip: entry.hint
    }
}
