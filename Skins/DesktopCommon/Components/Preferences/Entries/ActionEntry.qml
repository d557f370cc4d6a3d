import QtQuick 2.5
import "../../../Items/Buttons"

// A button that starts something at once (an action property), with what it
// does beside it.
EntryBase {
    id: entry
    property string buttonText
    controlWidth: 200
    Button {
        anchors.right: parent.right
        text: entry.buttonText
        tooltipTitle: entry.label
        tooltip: entry.hint
        enabled: entry.translator ? entry.translator.editable !== false : false
        onClicked: {
            var t = entry.translator
            if (!t)
                return
            t.state = true
            if (entry.prop.translatorType !== 1)
                t.state = false
        }
    }
}
