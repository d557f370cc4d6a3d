import QtQuick 2.5

// The playlists of the Rekordbox collection, read only.
ListTreeView {
    objectName: "rekordBoxView"
    kind: "foreign"
    rootIcon: "library"
    controller: Vantor.librarianController ? Vantor.librarianController.rekordBoxXmlController : null
}
