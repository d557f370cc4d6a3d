import QtQuick 2.5
import "../../Items/Dialog"

// The iTunes library file is missing.
QueuedMessageBox {
    id: box

    property QtObject source: Vantor.librarianController ? Vantor.librarianController.iTunesController : null

    objectName: "iTunesDatabaseNotFoundMessageBox"

    Connections {
        target: box.source
        ignoreUnknownSignals: true
        function onDatabaseFileNotFound(xmlPath) {
            box.enqueue(qsTr("iTunes Library.xml not found"),
                        qsTr("Please confirm that the 'Share iTunes Library XML with other applications' setting is selected within iTunes. If you are using a custom iTunes library location, you will also need to update the iTunes library location in the Solvane preferences."))
        }
    }
}
