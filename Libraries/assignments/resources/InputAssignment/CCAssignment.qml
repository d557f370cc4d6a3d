// A control change, or with doublePrecision the 14-bit pair cc (high 7
// bits) and lsbcc (low 7 bits).
import QtQuick 2.0

InputAssignment {
    objectName: "CC Assignment"
    type: doublePrecision ? midiMessageType.ccDouble : midiMessageType.ccSingle

    property bool doublePrecision: false
    property int cc: -2
    property int lsbcc: 0

    function onCC(channel, value, timestamp) {
    }
}
