import QtQuick 2.15
import "Basic"

// Turns the elements of an SVG knob: needle, centre dial, corona and soft needle.
ULVOBasicKnobLayer {
    id: layerRoot

    property real angleOffset: 30
    property real normalizedCoronaAnchorPos: 0
    readonly property int coronaSteps: 64

    function node(id) {
        if (!item) return null
        for (var i = 0; i < item.children.length; ++i)
            if (item.children[i].nodeId === id)
                return item.children[i]
        return null
    }
    function angle(v) { return v * (360 - 2 * angleOffset) + angleOffset - 180 }
    function turn(n, v) {
        if (!n) return
        n.transformOrigin = Item.Center
        n.rotation = angle(v)
    }
    function updateKnobState(value) {
        turn(node("Needle"), value)
        turn(node("CenterDial"), value)
        var corona = node("Corona")
        if (corona) {
            // A fixed number of dash offsets: each one strokes a new outline with its own field.
            var offset = (Math.abs(normalizedCoronaAnchorPos - value) - 1) * -45
            corona.stroke.dashOffset = Math.round(offset / 45 * coronaSteps) * 45 / coronaSteps
            corona.rotation = Math.min(value, normalizedCoronaAnchorPos) * 270
        }
    }
    function updateKnobSoftState(softValue) { turn(node("SoftNeedle"), softValue) }
    function updateShowSoftNeedle(show) {
        var n = node("SoftNeedle")
        if (n) n.opacity = show ? 1 : 0
    }
}
