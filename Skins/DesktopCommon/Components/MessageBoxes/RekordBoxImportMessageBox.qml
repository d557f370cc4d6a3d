import QtQuick 2.5
import "../../Items/Dialog"

// A drive holds a Rekordbox export its library has not taken in yet: the
// import controller asks (requestChanged) and the box offers the import of
// its cues, loops, colours and playlists into the drive's own library.
// "Import" starts it (its progress shows in the status bar, its playlists
// under the drive once done); "Not Now" leaves the drive as it is. The
// controller holds its requests until this box listens.
QueuedMessageBox {
    id: box

    readonly property QtObject librarian: Vantor.librarianController
    readonly property QtObject source: librarian ? librarian.rekordBoxImportJobController : null

    objectName: "rekordBoxImportMessageBox"
    defaultButton: qsTr("Import")

    // Each drive is asked about once while its question waits.
    function ask(path) {
        for (var i = 0; i < queue.length; ++i)
            if (queue[i].payload === path)
                return
        if (current && current.payload === path)
            return
        var name = librarian ? librarian.deviceName(path) : path
        enqueue(qsTr("Import the Rekordbox data of <b>%1</b>?").arg(escaped(name)),
                qsTr("The drive holds a Rekordbox export. Its cues, loops, colours and playlists can be brought into the drive's library."),
                [qsTr("Not Now"), qsTr("Import")], path)
    }

    onAnswered: if (button === qsTr("Import") && source && payload) source.start(payload)

    Connections {
        target: box.source
        ignoreUnknownSignals: true
        function onRequestChanged(devicePath) { box.ask(devicePath) }
    }
    // The requests held until now come once the box listens.
    onSourceChanged: if (source) source.queueNotifications = false
    Component.onCompleted: if (source) source.queueNotifications = false
}
