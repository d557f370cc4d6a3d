import QtQuick 2.5

// The playlists and their folders, in their play order.
ListTreeView {
    objectName: "playlistsView"
    showRoot: false
    kind: "playlist"
    rootIcon: "playlist"
    controller: Vantor.librarianController ? Vantor.librarianController.playlistsController : null
}
