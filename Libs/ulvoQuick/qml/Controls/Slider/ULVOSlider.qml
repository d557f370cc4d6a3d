import QtQuick 2.15
import ulvoQuick 1.0

// A slider editing a normalised property; value 1 lies left (horizontal) or at the top.
ULVOMouseArea {
    id: slider

    property QtObject prop: null
    property QtObject propState: null
    property bool inverted: false
    readonly property QtObject translator: prop ? prop.translator : null
    readonly property bool bipolar: translator ? translator.zeroValue === 0.5 : false
    readonly property bool horizontal: width > height
    readonly property real rawValue: translator && translator.value !== undefined ? translator.value : 0
    readonly property real value: inverted ? 1 - rawValue : rawValue
    readonly property bool showSoft: translator ? !!translator.showSoft : false
    readonly property real softValue: showSoft && translator.softValue !== undefined
        ? (inverted ? 1 - translator.softValue : translator.softValue) : value
    readonly property string stringValue: propState && propState.translator ? propState.translator.string
        : (translator && translator.string !== undefined ? translator.string : "")
    readonly property real grid: translator && translator.grid !== undefined ? translator.grid : -1
    readonly property real minimum: translator && translator.minimum !== undefined ? translator.minimum : -1
    readonly property real maximum: translator && translator.maximum !== undefined ? translator.maximum : -1
    readonly property real range: grid > 0 ? maximum - minimum : 0
    readonly property bool useGrid: range > 0
    property bool canReset: true
    property real resolution: 0.01
    property real resolutionFine: 0.001
    property bool ignoreMouseAcceleration: false

    dragAxis: horizontal ? ULVOMouseArea.XAxis : ULVOMouseArea.YAxis
    hideCursor: ULVOMouseArea.OnMoved
    hoverEnabled: true
    enabled: translator ? !!translator.editable : false

    function setValue(delta, fine) {
        if (!translator)
            return
        if (inverted)
            delta = -delta
        var amount
        if (grid > 0)
            amount = (ignoreMouseAcceleration || fine) ? grid : Math.abs(delta) * grid
        else
            amount = fine ? resolutionFine : (ignoreMouseAcceleration ? resolution : Math.abs(delta) * resolution)
        if (delta > 0)
            translator.incValue(amount, 1.0, 0.0, false, useGrid)
        else
            translator.decValue(amount, 0.0, 1.0, false, useGrid)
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
        if (horizontal)
            delta = -delta
        setValue(delta, (modifiers & Qt.ControlModifier) !== 0)
    }
    onWheel: wheelBy(wheel.angleDelta.y, wheel.pixelDelta.y, wheel.modifiers)
    onDoubleClicked: if (canReset && translator) translator.setValueToDefault()
}
