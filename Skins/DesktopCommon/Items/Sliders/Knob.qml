import QtQuick 2.5
import "../../Scheme"
import "../Primitives"
import "../Tooltip"

// A knob on the normalised value of the state property at `path`: drag
// vertically to turn it, the wheel steps it, a double click returns it to
// its default. `centered` knobs (EQ, filter) light the arc from the middle.
Item {
    id: knob

    property string path
    property string label
    property bool centered: true
    property color arcColor: AItems.accent
    property string tooltipTitle: label
    property string tooltip
    readonly property var target: path.length > 0 && Vantor ? Vantor.getProperty(path) : null
    readonly property var translator: target ? target.translator : null
    readonly property real value: translator && translator.value !== undefined ? translator.value : 0

    implicitWidth: 30
    implicitHeight: 40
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
    Keys.onDownPressed: setValue(value - 0.02)
    onValueChanged: dial.requestPaint()
    onArcColorChanged: dial.requestPaint()

    Canvas {
        id: dial
        width: Math.min(knob.width, knob.height - caption.height)
        height: width
        anchors.horizontalCenter: parent.horizontalCenter
        onPaint: {
            var c = getContext("2d")
            c.reset()
            var r = width / 2 - 2
            var start = Math.PI * 0.75
            var span = Math.PI * 1.5
            c.lineWidth = 3
            c.strokeStyle = AItems.field
            c.beginPath()
            c.arc(width / 2, height / 2, r, start, start + span)
            c.stroke()
            var from = knob.centered ? start + span / 2 : start
            var to = start + span * knob.value
            c.strokeStyle = knob.arcColor
            c.beginPath()
            c.arc(width / 2, height / 2, r, Math.min(from, to), Math.max(from, to))
            c.stroke()
            c.fillStyle = AItems.buttonUp
            c.beginPath()
            c.arc(width / 2, height / 2, r - 4, 0, Math.PI * 2)
            c.fill()
            c.strokeStyle = AItems.text
            c.lineWidth = 2
            c.beginPath()
            c.moveTo(width / 2, height / 2)
            c.lineTo(width / 2 + Math.cos(to) * (r - 4), height / 2 + Math.sin(to) * (r - 4))
            c.stroke()
        }
    }
    Label {
        id: caption
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        text: knob.label
        font.pixelSize: AItems.fontSizeSmall
        color: AItems.textDim
        height: 12
    }
    MouseArea {
        property real lastY: 0
        anchors.fill: parent
        preventStealing: true
        onPressed: { knob.forceActiveFocus(); lastY = mouse.y }
        onPositionChanged: {
            if (!pressed)
                return
            knob.setValue(knob.value + (lastY - mouse.y) / 150)
            lastY = mouse.y
        }
        onDoubleClicked: knob.reset()
        onWheel: knob.setValue(knob.value + (wheel.angleDelta.y > 0 ? 0.02 : -0.02))
    }
    Tooltip {
        title: knob.tooltipTitle
        text: knob.tooltip
    }
    FocusFrame {}
}
