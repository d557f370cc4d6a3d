import QtQuick 2.5
import "../../Items/Dialog"

// A drive whose library was open was pulled out without ejecting it first.
// The box shows while the controller's flag is on; its OK clears the flag,
// so the next such drive is told of again.
QueuedMessageBox {
    id: box

    property QtObject source: Vantor.librarianController

    objectName: "improperDeviceEjectMessageBox"

    Connections {
        target: box.source
        ignoreUnknownSignals: true
        // The signal carries the drive's path (empty when the ejection told
        // of it); whether it was pulled out improperly is the flag's.
        function onDeviceEjectedImproperlyChanged(path) {
            if (box.source.deviceEjectedImproperly && !box.opened && box.pending === 0)
                box.enqueue(qsTr("Device not ejected properly"),
                            qsTr("This action can corrupt the database. Eject device before unplugging."))
        }
    }

    onAnswered: {
        if (box.source && box.pending === 0)
            box.source.deviceEjectedImproperly = false
    }
}
