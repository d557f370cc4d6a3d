import QtQuick 2.5
import ulvoQuick 1.0
import "../../../../Scheme"
import "../../../../Items/ColoredImage"
import "../../../../Items/ContextMenu"
import "../../../../Items/Primitives"
import "../../../../Items/Tooltip"

// The computer's folders, from the music folder down: a click opens a
// folder and shows its tracks in the track list (through the file browser),
// the first row goes up again. A folder is added to the collection from its
// menu, or dragged onto the track list, a crate or a playlist.
Column {
    id: files

    property string folder: Vantor.localMusicFolder()
    readonly property string root: Vantor.localMusicFolder()
    property var folders: []
    property QtObject collection: Vantor.librarianController ? Vantor.librarianController.collectionController : null
    property QtObject fileBrowser: Vantor.librarianController ? Vantor.librarianController.fileBrowserController : null
    readonly property var collectionsProperty: Vantor.getProperty("/Client/Librarian/Collections")

    signal folderChosen(string path)
    // The track list shows the folder's tracks now.
    signal tracksShown(string path)

    objectName: "filesView"

    function refresh() {
        var list = []
        var entries = Vantor.entryList(folder, [], false)
        for (var i = 0; i < entries.length; ++i)
            if (Vantor.isDirectory(Vantor.urlFromLocalFile(entries[i])))
                list.push(entries[i])
        folders = list
    }
    function nameOf(path) {
        var parts = path.split("/")
        return parts.length > 0 ? parts[parts.length - 1] : path
    }
    function parentOf(path) {
        var at = path.lastIndexOf("/")
        return at > 0 ? path.substring(0, at) : "/"
    }
    // The folder's tracks in the track list, with the folders on show.
    function showTracks(path) {
        var t = collectionsProperty ? collectionsProperty.translator : null
        if (t && t.string !== CollectionNameFiles)
            t.string = CollectionNameFiles
        if (fileBrowser)
            fileBrowser.selectedFolder = path
        tracksShown(path)
    }
    function addToCollection(path) {
        if (collection)
            collection.addTracksFromFileSystem([Vantor.urlFromLocalFile(path)], -1)
    }

    onFolderChanged: refresh()
    Component.onCompleted: refresh()

    Repeater {
        model: [""].concat(files.folders)
        Rectangle {
            id: entry
            readonly property bool up: index === 0
            readonly property string path: up ? files.folder : modelData
            property bool armed: false
            readonly property string name: path.substring(path.lastIndexOf("/") + 1)
            objectName: up ? "folderUp" : "folder_" + name
            width: files.width
            height: AItems.rowHeight
            color: area.containsMouse ? Qt.rgba(1, 1, 1, 0.05) : "transparent"

            ColoredImage {
                id: glyph
                x: 22
                anchors.verticalCenter: parent.verticalCenter
                width: 14
                height: 14
                source: "folder"
                color: AItems.textDim
            }
            Label {
                anchors.left: glyph.right
                anchors.leftMargin: 6
                anchors.right: parent.right
                anchors.rightMargin: 6
                height: parent.height
                text: entry.up ? (files.folder === files.root ? files.nameOf(files.folder) : "‥ " + files.nameOf(files.folder))
                               : files.nameOf(entry.path)
                font.bold: entry.up
            }
            // A click opens the folder (a press that became a drag does not);
            // the right button opens its menu.
            ULVODragZone {
                anchors.fill: parent
                dragHandler: dragHandler
                acceptedMouseButtons: Qt.LeftButton
                onClicked: {
                    entry.armed = true
                    if (entry.up) {
                        if (files.folder !== files.root)
                            files.folder = files.parentOf(files.folder)
                        files.showTracks(files.folder)
                    } else {
                        var path = entry.path
                        files.folderChosen(path)
                        files.showTracks(path)
                        // Last: the rows are made again for the new folder.
                        files.folder = path
                    }
                }
                MouseArea {
                    id: area
                    anchors.fill: parent
                    hoverEnabled: true
                    acceptedButtons: Qt.RightButton
                    onContainsMouseChanged: if (containsMouse) entry.armed = true
                    onClicked: {
                        menu.target = entry.path
                        menu.popup(entry, mouse.x, mouse.y)
                    }
                }
            }
            Component {
                id: dragPicture
                Rectangle {
                    width: dragText.implicitWidth + 16
                    height: 24
                    radius: AItems.radius
                    color: AItems.menuBackground
                    border.color: AItems.accent
                    Label {
                        id: dragText
                        anchors.centerIn: parent
                        text: entry.name
                    }
                }
            }
            ULVODragHandler {
                id: dragHandler
                // The picture is made when the handler is first used.
                delegate: entry.armed ? dragPicture : null
                onDragStarted: {
                    clearMimeData()
                    setMimeData(MimeTypeSystemUriList, Vantor.urlFromLocalFile(entry.path).toString())
                }
            }
            Tooltip {
                title: files.nameOf(entry.path)
                text: entry.up && files.folder !== files.root ? qsTr("Goes up one folder.")
                                                             : qsTr("Opens the folder; drag it onto the list, a crate or a playlist to add its tracks, or right-click to add it to the collection.")
            }
        }
    }
    ContextMenu {
        id: menu
        property string target
        ContextMenuItem {
            text: qsTr("Add to Collection")
            icon: "plus"
            onTriggered: files.addToCollection(menu.target)
        }
        ContextMenuItem {
            text: qsTr("Show in File Manager")
            icon: "folder"
            onTriggered: Vantor.revealPathInFileManager(menu.target)
        }
    }
}
