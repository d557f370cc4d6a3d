// What the input routing reads of every assignment: type, channel (-1 every
// channel, -2 none), whether values arrive as fractions and whether an
// enabled match ends the dispatch.
import QtQuick 2.0

Item {
    objectName: "InputAssignmentBase"

    readonly property QtObject midiMessageType: QtObject {
        readonly property int note: 1
        readonly property int ccSingle: 2
        readonly property int ccDouble: 6
    }
    property bool normalizeValue: true
    property int channel: -2
    property int type: -1
    property bool isSimpleAssignment: false
}
