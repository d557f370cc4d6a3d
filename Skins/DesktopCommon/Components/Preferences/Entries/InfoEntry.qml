import QtQuick 2.5
import "../../../Scheme"
import "../../../Items/Primitives"

// A value to read, not to change: the property's text, or `value`.
EntryBase {
    id: entry
    property string value: translator ? translator.string : ""
    Label {
        width: parent.width
        height: 24
        horizontalAlignment: Text.AlignRight
        text: entry.value
        color: AItems.textDim
    }
}
