import QtQuick 2.5

// The playlists of the iTunes library, read only.
ListTreeView {
    objectName: "iTunesView"
    kind: "foreign"
    rootIcon: "music"
    controller: Vantor.librarianController ? Vantor.librarianController.iTunesPlaylistsController : null
}
