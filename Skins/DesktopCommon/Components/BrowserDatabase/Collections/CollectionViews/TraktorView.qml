import QtQuick 2.5

// The playlists of the Traktor collection, read only.
ListTreeView {
    objectName: "traktorView"
    kind: "foreign"
    rootIcon: "library"
    controller: Vantor.librarianController ? Vantor.librarianController.traktorNmlController : null
}
