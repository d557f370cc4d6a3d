import QtQuick 2.5
import "../../Scheme"
import "../Primitives"
import "../Tooltip"

// A fader on the normalised value of the state property at `path`: drag the
// cap, the wheel steps it, a double click returns it to its default.
// Vertical (up is more) or horizontal (right is more).
Item {
    id: fader

    property string path
    property bool vertical: true
    property color capColor: AItems.buttonUp
    property string tooltipTitle
    property string tooltip
    property string shortcut
    readonly property var target: path.length > 0 && Vantor ? Vantor.getProperty(path) : null
    readonly property var translator: target ? target.translator : null
    readonly property real value: translator && translator.value !== undefined ? translator.value : 0
    readonly property int capLength: 12

    implicitWidth: vertical ? 24 : 120
    implicitHeight: vertical ? 120 : 20
    activeFocusOnTab: true

    function setValue(v) {
        if (translator)
            translator.value = Math.max(0, Math.min(1, v))
    }
    function reset() {
        if (translator && typeof translator.setValueToDefault === "function")
            translator.setValueToDefault()
    }

    // The arrows are its own; every other key stays the window's shortcut.
    Keys.onShortcutOverride: event.accepted = false
    Keys.onUpPressed: setValue(value + 0.02)
    Keys.onRightPressed: setValue(value + 0.02)
    Keys.onDownPressed: setValue(value - 0.02)
    Keys.onLeftPressed: setValue(value - 0.02)

    Rectangle {
        id: groove
        anchors.centerIn: parent
        width: fader.vertical ? 4 : parent.width - fader.capLength
        height: fader.vertical ? parent.height - fader.capLength : 4
        radius: 2
        color: AItems.field
    }
    Rectangle {
        id: cap
        objectName: fader.objectName + "Cap"
        width: fader.vertical ? fader.width : fader.capLength
        height: fader.vertical ? fader.capLength : fader.height
        radius: 2
        x: fader.vertical ? 0 : fader.value * (fader.width - width)
        y: fader.vertical ? (1 - fader.value) * (fader.height - height) : 0
        color: fader.capColor
        border.color: AItems.border
        Rectangle {
            anchors.centerIn: parent
            width: fader.vertical ? parent.width - 6 : 2
            height: fader.vertical ? 2 : parent.height - 6
            color: AItems.text
        }
    }
    MouseArea {
        anchors.fill: parent
        preventStealing: true
        function moveTo(mouse) {
            if (fader.vertical)
                fader.setValue(1 - (mouse.y - fader.capLength / 2) / (fader.height - fader.capLength))
            else
                fader.setValue((mouse.x - fader.capLength / 2) / (fader.width - fader.capLength))
        }
        onPressed: { fader.forceActiveFocus(); moveTo(mouse) }
        onPositionChanged: if (pressed) moveTo(mouse)
        onDoubleClicked: fader.reset()
        onWheel: fader.setValue(fader.value + (wheel.angleDelta.y > 0 ? 0.02 : -0.02))
    }
    Tooltip {
        title: fader.tooltipTitle
        text: fader.tooltip
        shortcut: fader.shortcut
    }
    FocusFrame {}
}
