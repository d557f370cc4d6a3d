import QtQuick 2.5
import "../../Items/Dialog"

// The databases' clean-up at the end failed.
QueuedMessageBox {
    id: box

    property QtObject source: Vantor.librarianController

    objectName: "failureWhileOptimizingDatabasesMessageBox"

    Connections {
        target: box.source
        ignoreUnknownSignals: true
        function onFailureWhileOptimizingDatabases() {
            box.enqueue(qsTr("Failure while optimizing databases"), qsTr("One ore more databases could not be optimized."))
        }
    }
}
