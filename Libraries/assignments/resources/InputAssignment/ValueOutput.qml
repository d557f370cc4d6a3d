// Sets the target to the incoming value with soft takeover: the takeover
// type _deviceSoftId_ × 1000 + counter + 2 changes with every new target.
import QtQuick 2.0

QtObject {
    id: output

    property QtObject target: null
    property bool centerValue: false
    property bool useSoftTakeover: true
    property int deferredUpdateInterval: 0
    property bool debug: false
    property bool sendSoftWhenDisabled: false

    property int _targetCounter: 0
    property var _previousTarget: null
    readonly property int _takeOverType: (typeof _deviceSoftId_ !== "undefined" ? _deviceSoftId_ : 0) * 1000
        + _targetCounter + 2
    property Timer _deferral: Timer {
        interval: output.deferredUpdateInterval
        repeat: false
        property int storedChannel: 0
        property real storedValue: 0
        property bool storedEnabled: true
        property real lastSent: 0
        onTriggered: {
            if (storedValue === lastSent)
                return
            lastSent = storedValue
            output._send(storedChannel, storedValue, storedEnabled)
        }
    }

    function _isInitializing() {
        return typeof device !== "undefined" && device !== null && device.isInitializing === true
    }

    function _takeOverInHand() {
        if (!useSoftTakeover)
            return true
        var prop = target ? target.prop : null
        var translator = prop ? prop.translator : null
        var last = translator && typeof translator.lastTakeOverType === "function" ? translator.lastTakeOverType() : -1
        return last === _takeOverType
    }

    function setValue(channel, value, enabled, timestamp) {
        if (!enabled && !sendSoftWhenDisabled)
            return
        if (deferredUpdateInterval > 0 && _takeOverInHand() && !_isInitializing()) {
            _deferral.storedChannel = channel
            _deferral.storedValue = value
            _deferral.storedEnabled = enabled
            if (!_deferral.running)
                _deferral.start()
            return
        }
        _send(channel, value, enabled)
    }

    function _send(channel, value, enabled) {
        if (centerValue && value * 127 === 63)
            value = 0.5
        var t = target ? target.get(channel, value) : null
        if (debug)
            console.log("Target:", t, t ? t.setValue : undefined)
        if (!t)
            return
        var settable = typeof t.setValue === "function"
        if (t.editable !== false && settable) {
            if (t !== _previousTarget) {
                _previousTarget = t
                var next = _targetCounter + 1
                _targetCounter = next > 100 ? 0 : next
            }
            if (!enabled)
                t.setSoftValue(value)
            else if (useSoftTakeover && !_isInitializing())
                t.setValue(value, _takeOverType, 0)
            else
                t.setValue(value, 1, 0)
        } else if (t.editable !== false) {
            if (t.normalizeValue)
                t.value = value
            else
                t.unnormalized = value
        } else if (settable) {
            t.setSoftValue(value)
        }
    }
}
