import QtQuick 2.5
import "../../Scheme"
import "../Primitives"
import "../Tooltip"

// An on/off switch. Bound to a two-state property (`prop`) it shows and sets
// its state; without one it keeps `checked` itself.
Item {
    id: control

    property var prop: null
    readonly property var translator: prop ? prop.translator : null
    property bool checked: translator ? translator.state === true : false
    property string tooltipTitle
    property string tooltip

    signal toggled(bool on)

    implicitWidth: 36
    implicitHeight: 20
    enabled: translator ? translator.editable !== false : true
    opacity: enabled ? 1.0 : 0.5
    activeFocusOnTab: true

    function toggle() {
        if (!enabled)
            return
        var on = !checked
        if (translator)
            translator.state = on
        else
            checked = on
        toggled(on)
    }

    Keys.onPressed: {
        if (event.key === Qt.Key_Space || event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
            toggle()
            event.accepted = true
        }
    }

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: control.checked ? AItems.accent : AItems.buttonInactive
        border.color: AItems.border
        Rectangle {
            width: parent.height - 6
            height: width
            radius: width / 2
            y: 3
            x: control.checked ? parent.width - width - 3 : 3
            color: control.checked ? AItems.textOnAccent : AItems.text
            Behavior on x { NumberAnimation { duration: 90 } }
        }
    }
    MouseArea {
        anchors.fill: parent
        onClicked: control.toggle()
    }
    Tooltip {
        title: control.tooltipTitle
        text: control.tooltip
    }
    FocusFrame { anchors.margins: -2; radius: height / 2 }
}
