// A property of a QML object as a target: the inner object takes the
// outputs' changes and a binding writes its value to the object.
import QtQuick 2.0

Item {
    id: localTarget

    property alias targetObject: binding.target
    property alias targetProperty: binding.property

    function get(channel, value) {
        return inner
    }

    Binding {
        id: binding
        when: true
        value: inner.value
    }

    QtObject {
        id: inner

        property real value: 0.0
        property bool state: false

        onStateChanged: value = state ? 1.0 : 0.0

        function setValue(v, takeOverType, changeType) {
            value = v
        }

        function step(next, min, max, roundRobin) {
            if (roundRobin) {
                if (next < min)
                    next = max
                else if (next > max)
                    next = min
            }
            return Math.min(Math.max(next, min), max)
        }

        function incValue(diff, max, min, roundRobin, unnormalized) {
            value = step(value + diff, min, max, roundRobin)
        }

        function decValue(diff, min, max, roundRobin, unnormalized) {
            value = step(value - diff, min, max, roundRobin)
        }
    }
}
