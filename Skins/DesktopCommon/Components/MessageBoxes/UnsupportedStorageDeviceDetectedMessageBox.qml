import QtQuick 2.5
import "../../Items/Dialog"

// Drives the program cannot use, and drives the ZVX7000 cannot read; one
// box per report, in turn.
QueuedMessageBox {
    id: box

    property QtObject source: Vantor.librarianController

    objectName: "unsupportedStorageDeviceDetectedMessageBox"

    Connections {
        target: box.source
        ignoreUnknownSignals: true
        function onUnsupportedStorageDeviceDetected(name) {
            box.enqueue(qsTr("<b>%1</b> is incompatible with Korvel Hardware").arg(box.escaped(name)),
                        qsTr("Reformat the drive in FAT32 or ExFat to use."))
        }
        function onZvx7000DeviceIssueDetected(names) {
            box.enqueue(qsTr("ZVX7000 Compatibility Warning"),
                        qsTr("The following drive(s) are not compatible with the ZVX7000: <b>%1</b><br>Reformat the drive in FAT32 to use.").arg(box.escaped(names)))
        }
    }
}
