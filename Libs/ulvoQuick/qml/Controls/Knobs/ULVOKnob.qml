import QtQuick 2.15
import ulvoQuick 1.0

// A knob editing a normalised property by dragging, the wheel and double click.
ULVOMouseArea {
    id: knob

    property QtObject prop: null
    property QtObject shiftProp: null
    property bool inverted: false
    readonly property QtObject translator: prop ? prop.translator : null
    readonly property QtObject shiftTranslator: shiftProp ? shiftProp.translator : null
    readonly property bool bipolar: translator ? translator.zeroValue === 0.5 : false
    readonly property bool showSoftNeedle: translator ? !!translator.showSoft : false
    readonly property bool shiftValue: shiftTranslator ? !!shiftTranslator.value : false
    readonly property real rawValue: translator && translator.value !== undefined ? translator.value : 0
    readonly property real value: inverted ? 1 - rawValue : rawValue
    readonly property real softValue: showSoftNeedle && translator.softValue !== undefined
        ? (inverted ? 1 - translator.softValue : translator.softValue) : value
    readonly property real grid: translator && translator.grid !== undefined ? translator.grid : -1
    readonly property real minimum: translator && translator.minimum !== undefined ? translator.minimum : -1
    readonly property real maximum: translator && translator.maximum !== undefined ? translator.maximum : -1
    readonly property real range: grid > 0 ? maximum - minimum : 0
    readonly property bool useGrid: range > 0
    property int steps: 0
    property real resolution: 0.01
    property real stepAccumulator: 0

    signal knobValueChanged(real value)
    signal knobSoftValueChanged(real softValue)

    dragAxis: ULVOMouseArea.YAxis
    hideCursor: ULVOMouseArea.OnMoved
    hoverEnabled: true
    enabled: translator ? !!translator.editable : false

    onValueChanged: knobValueChanged(value)
    onSoftValueChanged: knobSoftValueChanged(softValue)

    function setValue(delta, fine) {
        if (!translator)
            return
        if (inverted)
            delta = -delta
        if (steps !== 0) {
            var limit = 500 * resolution
            stepAccumulator += delta
            if (stepAccumulator > limit) {
                translator.incValue(0, 1.0, 0.0, false, useGrid)
                stepAccumulator -= limit
            } else if (stepAccumulator < -limit) {
                translator.decValue(0, 0.0, 1.0, false, useGrid)
                stepAccumulator += limit
            }
            return
        }
        var unit = grid > 0 ? grid : resolution
        var amount = fine ? unit : Math.abs(delta) * unit
        if (delta > 0)
            translator.incValue(amount, 1.0, 0.0, false, useGrid)
        else
            translator.decValue(amount, 0.0, 1.0, false, useGrid)
    }

    onPressed: {
        stepAccumulator = 0
        if (mouse.modifiers === Qt.ShiftModifier && shiftTranslator) {
            if (shiftProp.translatorType === 1)
                shiftTranslator.state = !shiftTranslator.state
            else if (shiftProp.translatorType === 3)
                shiftTranslator.state = true
        }
    }
    // A drag of `delta` pixels as the mouse area measures it along its drag axis.
    function dragBy(delta, modifiers) { setValue(-delta, (modifiers & Qt.ControlModifier) !== 0) }
    onMoved: dragBy(mouse.delta, mouse.modifiers)
    // One wheel event: a touchpad gives a pixel delta, a mouse an angle delta (120 a notch).
    function wheelBy(angleY, pixelY, modifiers) {
        if (pressed)
            return
        forceActiveFocus()
        if (angleY === 0)
            return
        var delta = pixelY !== 0 ? Math.abs(pixelY) / 2 : Math.abs(angleY) / 120
        if (angleY < 0)
            delta = -delta
        setValue(delta, (modifiers & Qt.ControlModifier) !== 0)
    }
    onWheel: wheelBy(wheel.angleDelta.y, wheel.pixelDelta.y, wheel.modifiers)
    onDoubleClicked: if (translator) translator.setValueToDefault()
    Component.onCompleted: {
        knobValueChanged(value)
        knobSoftValueChanged(softValue)
    }
}
