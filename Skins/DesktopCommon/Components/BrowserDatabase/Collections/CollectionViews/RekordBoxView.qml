import QtQuick 2.5

// The playlists of the Rekordbox collection, read only.
ListTreeView {
    objectName: "rekordBoxView"
    // One library on the computer: its playlists at the top, under no entry
    // named after the computer.
    showRoot: false
    kind: "foreign"
    rootIcon: "library"
    controller: Vantor.librarianController ? Vantor.librarianController.rekordBoxXmlController : null
}
