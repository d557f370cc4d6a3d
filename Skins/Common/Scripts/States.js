.pragma library

// Small helpers over the script root's state properties.

// Whether a two-state property is there and on.
function isOn(property) {
    return property && property.translator ? property.translator.state === true : false
}

// Presses an action (or a two-state button) once: on, then off again unless
// it is a two-state property, which stays on.
function fire(property) {
    if (!property || !property.translator)
        return
    property.translator.state = true
    if (property.translatorType !== 1)
        property.translator.state = false
}
