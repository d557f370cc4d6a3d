import QtQuick 2.5

// The playlists of the iTunes library, read only.
ListTreeView {
    objectName: "iTunesView"
    // One library on the computer: its playlists at the top, under no entry
    // named after the computer.
    showRoot: false
    kind: "foreign"
    rootIcon: "music"
    controller: Vantor.librarianController ? Vantor.librarianController.iTunesPlaylistsController : null
}
