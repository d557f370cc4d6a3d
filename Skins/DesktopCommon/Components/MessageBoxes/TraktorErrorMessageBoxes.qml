import QtQuick 2.5
import "../../Items/Dialog"

// The Traktor collection's file is missing, or its version is not supported.
QueuedMessageBox {
    id: box

    property QtObject source: Vantor.librarianController ? Vantor.librarianController.traktorNmlController : null

    objectName: "traktorErrorMessageBoxes"

    Connections {
        target: box.source
        ignoreUnknownSignals: true
        function onDatabaseFileNotFound(nmlPath) {
            box.enqueue(qsTr("Traktor .nml not found"), qsTr("File path provided was not found."))
        }
        function onVersionError() {
            box.enqueue(qsTr("This NML version is not supported."),
                        qsTr("Please upgrade to a newer version of Traktor and re-export."))
        }
    }
}
