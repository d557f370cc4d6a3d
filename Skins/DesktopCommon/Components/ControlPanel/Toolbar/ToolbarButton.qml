import QtQuick 2.5
import "../../../Items/Buttons"

// A toolbar button on a two-state property at `path`: lit while on, a click
// toggles it.
Button {
    id: button

    property string path
    readonly property var target: path.length > 0 && Vantor ? Vantor.getProperty(path) : null
    readonly property bool on: target && target.translator ? target.translator.state === true : false

    flat: true
    checked: on
    height: 24
    onClicked: if (target && target.translator) target.translator.state = !on
}
