import QtQuick 2.5
import ulvoQuick 1.0
import "../../../Scheme"
import "../../../Items/ColoredImage"
import "../../../Items/ContextMenu"
import "../../../Items/Primitives"
import "../../../Items/Tooltip"
import "../Collections/CollectionViews"
import "../Eject"

// One drive of the drives view: its name with the eject button, folding
// open into the drive's collection with its crates and its playlists, as
// the devices controller finds them in the list trees. A crate or playlist
// of the computer's library dropped onto the drive is packed there with the
// lists below it; tracks or files dropped onto it (or onto one of its
// lists) are packed into the drive's library (or that list). A right click
// opens the drive's menu.
Column {
    id: drive

    property string path
    property bool open: false
    // The tree whose list the track list shows (any tree of the browser).
    property Item shownView: null
    readonly property var librarian: Vantor.librarianController
    readonly property QtObject devicesController: librarian ? librarian.devicesController : null
    readonly property QtObject crates: librarian ? librarian.cratesController : null
    readonly property QtObject playlists: librarian ? librarian.playlistsController : null
    readonly property string name: librarian ? librarian.deviceName(path) : path
    readonly property alias cratesTree: cratesTree
    readonly property alias playlistsTree: playlistsTree
    readonly property alias header: header
    readonly property alias menu: menu

    signal listChosen(string title, Item view)

    function crateRoot() {
        return devicesController ? devicesController.crateModelRootModelIndex(path) : undefined
    }
    function playlistRoot() {
        return devicesController ? devicesController.playlistModelRootModelIndex(path) : undefined
    }
    // The drive's whole collection in the track list.
    function showCollection() {
        open = true
        if (crates)
            crates.select(crateRoot())
        cratesTree.markRoot()
        listChosen(name, cratesTree)
    }
    // What a drag over the header holds that the drive takes.
    function dropKind(event) {
        if (!event.mimeData)
            return ""
        var dragged = event.mimeData.toVariant()
        if (dragged[MimeTypeListPath] !== undefined) {
            var source = String(dragged[MimeTypeListSource])
            if (crates && source === crates.who())
                return "crate"
            if (playlists && source === playlists.who())
                return "playlist"
            return ""
        }
        if (dragged[MimeTypeBrowser] !== undefined || dragged[MimeTypeSystemUriList] !== undefined)
            return "tracks"
        return ""
    }
    function dropOnto(event, kind) {
        var dragged = event.mimeData.toVariant()
        if (kind === "crate")
            crates.moveList(String(dragged[MimeTypeListPath]), crates.getListPath(crateRoot()), 1)
        else if (kind === "playlist")
            playlists.moveList(String(dragged[MimeTypeListPath]), playlists.getListPath(playlistRoot()), 1)
        else if (kind === "tracks")
            crates.addTracksFromMimeData(crateRoot(), event.mimeData)
        open = true
    }

    objectName: "drive_" + name
    width: parent ? parent.width : 200

    // The playlists an import of the drive's Rekordbox export brought are
    // shown under the drive once it is done.
    Connections {
        target: drive.librarian ? drive.librarian.rekordBoxImportJobController : null
        ignoreUnknownSignals: true
        function onFinished(devicePath) {
            if (devicePath === drive.path)
                drive.open = true
        }
    }

    ABrowserDatabase { id: look }

    Rectangle {
        id: header
        objectName: "driveHeader"
        property bool dropTarget: false
        width: parent.width
        height: AItems.rowHeight + 2
        color: headerArea.containsMouse ? Qt.rgba(1, 1, 1, 0.05) : "transparent"
        border.color: dropTarget ? AItems.accent : "transparent"

        ColoredImage {
            id: fold
            objectName: "driveFold"
            x: 4
            anchors.verticalCenter: parent.verticalCenter
            width: 12
            height: 12
            source: drive.open ? "chevronDown" : "chevronRight"
            color: AItems.textDim
        }
        ColoredImage {
            id: glyph
            anchors.left: fold.right
            anchors.leftMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            width: 14
            height: 14
            source: "drive"
            color: look.deviceTextActive
        }
        Label {
            anchors.left: glyph.right
            anchors.leftMargin: 6
            anchors.right: eject.left
            height: parent.height
            text: drive.name
            color: look.deviceText
        }
        MouseArea {
            id: headerArea
            anchors.fill: parent
            hoverEnabled: true
            acceptedButtons: Qt.LeftButton | Qt.RightButton
            // The arrow folds; the name shows the drive's collection.
            onClicked: {
                if (mouse.button === Qt.RightButton)
                    menu.popup(header, mouse.x, mouse.y)
                else if (mouse.x < glyph.x)
                    drive.open = !drive.open
                else
                    drive.showCollection()
            }
            onDoubleClicked: drive.open = !drive.open
        }
        Tooltip {
            title: drive.name
            text: qsTr("%1. Drop a crate, a playlist or tracks here to pack them onto the drive; a right click opens its menu.").arg(drive.path)
        }
        Eject {
            id: eject
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            height: parent.height - 2
            path: drive.path
            name: drive.name
        }
        ULVODropZone {
            anchors.fill: parent
            onDragEnter: {
                var ok = drive.dropKind(event).length > 0
                event.accepted = ok
                if (ok)
                    event.acceptProposedAction()
                header.dropTarget = ok
            }
            onDragMove: {
                var ok = drive.dropKind(event).length > 0
                event.accepted = ok
                if (ok)
                    event.acceptProposedAction()
            }
            onDragLeave: header.dropTarget = false
            onDrop: {
                header.dropTarget = false
                var kind = drive.dropKind(event)
                if (kind.length === 0)
                    return
                event.acceptProposedAction()
                drive.dropOnto(event, kind)
            }
        }
    }
    Item {
        width: parent.width
        height: drive.open ? lists.height : 0
        visible: drive.open
        clip: true
        Column {
            id: lists
            x: 12
            width: parent.width - 12
            ListTreeView {
                id: cratesTree
                objectName: "driveCrates"
                width: parent.width
                kind: "crate"
                rootIcon: "collection"
                drivePath: drive.path
                controller: drive.crates
                showCurrent: drive.shownView === cratesTree
                onChosenListGone: drive.showCollection()
                onListChosen: drive.listChosen(drive.name + (title.length > 0 && currentIndex > 0 ? " / " + title : ""),
                                               cratesTree)
                onEjectRequested: if (drive.librarian) drive.librarian.ejectDevice(path)
            }
            ListTreeView {
                id: playlistsTree
                objectName: "drivePlaylists"
                width: parent.width
                kind: "playlist"
                rootIcon: "playlist"
                showRoot: false
                drivePath: drive.path
                controller: drive.playlists
                showCurrent: drive.shownView === playlistsTree
                onChosenListGone: drive.showCollection()
                onListChosen: drive.listChosen(drive.name + " / " + title, playlistsTree)
            }
        }
    }

    ContextMenu {
        id: menu
        objectName: "driveMenu"
        ContextMenuItem {
            text: qsTr("Show Collection")
            icon: "collection"
            onTriggered: drive.showCollection()
        }
        ContextMenuItem {
            text: drive.open ? qsTr("Fold Lists") : qsTr("Show Lists")
            icon: drive.open ? "chevronDown" : "chevronRight"
            onTriggered: drive.open = !drive.open
        }
        ContextMenuSeparator {}
        ContextMenuItem {
            text: qsTr("New Crate on Drive")
            icon: "crate"
            onTriggered: {
                drive.open = true
                cratesTree.createUnder(0, false)
            }
        }
        ContextMenuItem {
            text: qsTr("New Playlist on Drive")
            icon: "playlist"
            onTriggered: {
                drive.open = true
                playlistsTree.createUnder(-1, false)
            }
        }
        ContextMenuSeparator {}
        ContextMenuItem {
            objectName: "driveMenuEject"
            text: qsTr("Eject %1").arg(drive.name)
            icon: "eject"
            enabled: drive.librarian !== null
            onTriggered: drive.librarian.ejectDevice(drive.path)
        }
    }
}
