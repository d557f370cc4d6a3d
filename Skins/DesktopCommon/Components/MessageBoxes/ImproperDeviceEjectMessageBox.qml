import QtQuick 2.5
import "../../Items/Dialog"

// A drive was pulled out without ejecting it first.
QueuedMessageBox {
    id: box

    property QtObject source: Vantor.librarianController

    objectName: "improperDeviceEjectMessageBox"

    Connections {
        target: box.source
        ignoreUnknownSignals: true
        function onDeviceEjectedImproperlyChanged(improperly, path) {
            if (improperly)
                box.enqueue(qsTr("Device not ejected properly"),
                            qsTr("This action can corrupt the database. Eject device before unplugging."))
        }
    }
}
