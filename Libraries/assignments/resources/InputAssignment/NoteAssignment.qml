// A note (-1 every note, -2 none). Only a three-parameter onNote is called,
// so a plain NoteAssignment matches but runs no script.
import QtQuick 2.0

InputAssignment {
    objectName: "NoteAssignment"
    type: midiMessageType.note

    property int note: -2

    function onNote(channel, value) {
    }
}
