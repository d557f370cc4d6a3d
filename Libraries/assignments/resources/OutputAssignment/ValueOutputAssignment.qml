// Sends one property's value as a note-on or control change, scaled from
// minimum (for 0) to maximum (for 1).
import QtQuick 2.0
import ulvoAssignments 1.0

OutputAssignment {
    property string path: ""
    property int channel: 0
    property int midiIndex: 0
    property int messageType: 0
    property bool invert: false
    property int minimum: 0
    property int maximum: 127
    readonly property QtObject type: QtObject {
        readonly property int note: 0
        readonly property int cc: 1
    }

    properties: { "prop": path, "invert": "", "minimum": "", "maximum": "", "enabled": "" }

    function send() {
        if (!enabled)
            return
        var v = propertyData.prop.value
        if (invert)
            v = 1 - v
        var value = (maximum - minimum) * v + minimum
        var hasDevice = typeof device !== "undefined" && device !== null
        if (messageType === 1) {
            if (hasDevice && typeof device.sendControlChange === "function")
                device.sendControlChange(channel, midiIndex, value)
            else
                Midi.sendControlChange(channel, midiIndex, value)
        } else {
            if (hasDevice && typeof device.sendNoteOn === "function")
                device.sendNoteOn(channel, midiIndex, value)
            else
                Midi.sendNoteOn(channel, midiIndex, value)
        }
    }
}
