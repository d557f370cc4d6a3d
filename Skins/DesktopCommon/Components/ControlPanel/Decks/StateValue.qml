import QtQuick 2.0

// One state property by its path, read as the kind of value it holds and
// written the way its translator takes it. Reads give a neutral value while
// the property is missing.
QtObject {
    property string path
    readonly property var property: path.length > 0 && Vantor ? Vantor.getProperty(path) : null
    readonly property var translator: property ? property.translator : null
    readonly property bool exists: translator !== null && translator !== undefined
    readonly property bool state: exists && translator.state === true
    readonly property string string: exists && translator.string !== undefined ? translator.string : ""
    readonly property real value: exists && translator.value !== undefined ? translator.value : 0
    readonly property real unnormalized: exists && translator.unnormalized !== undefined ? translator.unnormalized : 0
    readonly property real defaultValue: exists && translator.defaultValue !== undefined ? translator.defaultValue : 0
    readonly property color color: exists && translator.color !== undefined ? translator.color : "transparent"
    // A control whose property is not editable is shown and taken as disabled.
    readonly property bool editable: exists && translator.editable !== false

    function setState(on) {
        if (exists)
            translator.state = on
    }
    function toggle() {
        if (exists)
            translator.state = !translator.state
    }
    // An action: on, then off again.
    function trigger() {
        if (!exists)
            return
        translator.state = true
        translator.state = false
    }
    function setValue(v) {
        if (exists)
            translator.value = Math.max(0, Math.min(1, v))
    }
    function setString(text) {
        if (exists)
            translator.string = text
    }
    function reset() {
        if (exists && typeof translator.setValueToDefault === "function")
            translator.setValueToDefault()
    }
}
