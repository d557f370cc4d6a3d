import QtQuick 2.5
import "../../../Scheme"
import "../../../Items/Buttons"
import "../../../Items/Primitives"

// A number preference shown with its unit, stepped by the buttons on each
// side (or by the actions at `decreasePath` and `increasePath`, which the
// owner of the value holds like a pressed button).
EntryBase {
    id: entry
    property string decreasePath
    property string increasePath
    property real step: 1
    property string suffix
    readonly property string shown: translator ? translator.string : ""

    function press(actionPath, direction) {
        var action = actionPath.length > 0 ? Vantor.getProperty(actionPath) : null
        if (action && action.translator) {
            action.translator.state = true
            action.translator.state = false
        } else if (translator) {
            translator.unnormalized = translator.unnormalized + direction * step
        }
    }

    controlWidth: 170
    Row {
        anchors.right: parent.right
        spacing: 6
        IconButton {
            icon: "sortDown"
            tooltipTitle: qsTr("Less")
            tooltip: entry.label
            onClicked: entry.press(entry.decreasePath, -1)
        }
        Label {
            width: 80
            height: 24
            horizontalAlignment: Text.AlignHCenter
            text: entry.shown + (entry.suffix.length > 0 ? " " + entry.suffix : "")
            font.bold: true
        }
        IconButton {
            icon: "sortUp"
            tooltipTitle: qsTr("More")
            tooltip: entry.label
            onClicked: entry.press(entry.increasePath, 1)
        }
    }
}
