import ulvoAssignments 1.0
import Device 0.1
import InputAssignment 0.1
import OutputAssignment 0.1
import QtQuick 2.0

Device {
    Component.onCompleted: {
    }
    Component.onDestruction: {
    }
    function disableAllLeds() {
        console.log("Disabling all Leds ...")
        for (var c = 0; c < 4; ++c)
            for (var i = 0; i < 128; ++i)
                Midi.sendNoteOn(1 + c, i, 0)
    }
}
