import QtQuick 2.5
import "../../Items/Dialog"

// A corrupt drive's database: one box per reported drive, shown one after
// the other.
QueuedMessageBox {
    id: box

    property QtObject source: Vantor.librarianController

    objectName: "deviceCorruptionMessageBox"

    function report(deviceName) {
        var text = qsTr("Database")
        if (deviceName && deviceName.length > 0)
            text += qsTr(" of %1").arg(escaped(deviceName))
        text += qsTr(" is corrupt and may not work properly.<br>Please reformat and rebuild this drive.")
        enqueue(text, "")
    }

    Connections {
        target: box.source
        ignoreUnknownSignals: true
        function onCorruptedDevicePathChanged(devicePath, deviceName) { box.report(deviceName) }
    }

    Component.onCompleted: {
        if (source && typeof source.startCorruptedDatabaseNotifications === "function")
            source.startCorruptedDatabaseNotifications()
    }
}
