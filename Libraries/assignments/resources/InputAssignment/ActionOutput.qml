// Triggers, holds or toggles the target. A release reaches the property
// that was pressed (the held path) even when a dynamic target now names
// another one.
import QtQuick 2.0

QtObject {
    property QtObject target: null
    property int behaviour: force.auto
    property bool alwaysTrigger: false
    property bool debug: false
    readonly property QtObject force: QtObject {
        readonly property int auto: 0
        readonly property int action: 1
        readonly property int hold: 2
        readonly property int twoState: 3
    }

    property var _held: []
    property string _heldPath: ""

    Component.onCompleted: _held = []

    function setValue(channel, value, enabled) {
        var t = target ? target.get(channel, value) : null
        if (!t || t.editable === false)
            return
        if (debug)
            console.log("Triggering action => Type:", t.valueType, "Behaviour:", behaviour, "alwaysTrigger:",
                alwaysTrigger, "incomingValue:", value)
        if (value < 0.01 && _heldPath !== "") {
            var heldProperty = Vantor.getProperty(_heldPath)
            if (heldProperty && heldProperty.translator)
                heldProperty.translator.value = 0.0
        }
        var type = t.valueType
        var auto = behaviour === force.auto
        if (behaviour === force.hold || (auto && (type === "HoldAction" || type === "IntegerValue"))) {
            var index = _held.indexOf(t)
            if (!enabled && index < 0) {
                if (debug)
                    console.log("aborting")
                return
            }
            if (value < 0.01) {
                if (index >= 0)
                    _held.splice(index, 1)
            } else {
                if (index < 0)
                    _held.push(t)
                if (typeof target.getPropertyPath === "function") {
                    var pressed = Vantor.getProperty(target.getPropertyPath(channel))
                    if (pressed && pressed.translator)
                        _heldPath = pressed.path
                }
            }
            if (debug) {
                console.log(t, channel, value, enabled)
                console.log("Setting")
            }
            t.value = value
            if (debug)
                console.log("Now its", _held.indexOf(t) >= 0)
            return
        }
        if (!enabled)
            return
        if (behaviour === force.twoState || (auto && type === "TwoStateValue")) {
            if (value > 0 || alwaysTrigger) {
                if (t.state !== undefined)
                    t.state = !t.state
                else
                    t.value = t.value > 0.0 ? 0.0 : 1.0
            }
        } else if (behaviour === force.action || (auto && type === "Action")) {
            if (value > 0 || alwaysTrigger) {
                if (t.state !== undefined)
                    t.state = true
                else
                    t.value = 1.0
            }
        }
    }
}
