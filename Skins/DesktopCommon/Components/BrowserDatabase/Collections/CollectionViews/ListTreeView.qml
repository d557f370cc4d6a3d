import QtQuick 2.5
import "../../../../Items/ContextMenu"
import "../../../../Items/TreeView"
import ".."

// The tree of one list controller (crates, playlists, history lists or a
// foreign library's lists) inside its section of the collection tree. A
// click shows the list in the track list; tracks and files dropped on a
// list are added to it; with `editable` lists are dragged onto each other
// to move them (above, into or below), and the menu creates, renames,
// removes and exports them. Its height is that of its rows.
TreeView {
    id: tree

    property QtObject controller: null
    // "crate", "playlist", "history" or "foreign".
    property string kind: "playlist"
    property string rootIcon: "library"
    property string emptyText: ""
    // Whether the tree's root (the library or drive) is a row of its own.
    property bool showRoot: true
    // A drive's path: the tree shows that drive's part of the controller's
    // tree (as the devices controller finds it), not the controller's root.
    property string drivePath: ""
    readonly property QtObject devicesController: Vantor.librarianController
                                                  ? Vantor.librarianController.devicesController : null
    // Counts the trees' updates, so the drive's part is looked up again.
    property int treeRevision: 0
    readonly property bool editable: kind === "crate" || kind === "playlist"
    readonly property string listNoun: kind === "crate" ? qsTr("Crate") : qsTr("Playlist")
    property var pendingCreation: null

    readonly property alias menu: menu
    readonly property alias prompt: prompt
    // The model path of the list chosen here (none: nothing chosen), and
    // those it may have after a rename or move of the tree's own that may
    // not have landed yet.
    property var chosenPath: []
    property var expectedPaths: []

    signal listChosen(string title)
    signal ejectRequested(string path)
    // The list chosen here went from the tree (removed, here or elsewhere).
    signal chosenListGone()

    function modelIndexAt(index) {
        return getModelIndex(index)
    }
    function isRootRow(index) {
        return showRoot && index >= 0 && level(index) === 0
    }
    function expandTopLevel() {
        if (!showRoot)
            return
        for (var row = rowCount - 1; row >= 0; --row)
            if (level(row) === 0)
                openItemAt(row)
    }
    function choose(index) {
        if (!controller || index < 0 || index >= rowCount)
            return
        controller.select(modelIndexAt(index))
        chosenPath = controller.getListPathStringList(modelIndexAt(index))
        expectedPaths = []
        listChosen(kind === "history" ? historyTitle(String(data(index, "display"))) : data(index, "display"))
    }
    // Marks the root's row as chosen (the library showed it by itself).
    function markRoot() {
        if (!controller || !rootModelIndex)
            return
        var row = getIndex(rootModelIndex)
        currentIndex = row
        chosenPath = row >= 0 ? controller.getListPathStringList(rootModelIndex) : []
        expectedPaths = []
    }
    // After the tree changed: the chosen list's row stays marked wherever
    // it went; a chosen list that is gone is told (chosenListGone).
    function followChosen() {
        if (!showCurrent || !controller || !controller.listModel || chosenPath.length === 0)
            return
        var model = controller.listModel
        var candidates = expectedPaths.concat([chosenPath])
        expectedPaths = []
        for (var i = 0; i < candidates.length; ++i) {
            var found = model.getIndexByListPath(candidates[i])
            if (!found.valid)
                continue
            var renamed = i < candidates.length - 1
            chosenPath = candidates[i]
            currentIndex = getIndex(found)
            // Renamed or moved: named anew.
            if (renamed)
                listChosen(model.data(found, 1))
            return
        }
        chosenPath = []
        currentIndex = -1
        chosenListGone()
    }
    // `path` (a list's model path) becomes `renamed`: so may the chosen
    // list's path, when it runs through it.
    function expectRenamed(path, renamed) {
        var through = chosenPath.length >= path.length
        for (var k = 0; through && k < path.length; ++k)
            through = chosenPath[k] === path[k]
        if (through)
            expectedPaths = [renamed.concat(chosenPath.slice(path.length))].concat(expectedPaths)
    }
    // A history list not renamed yet is named by the time it began.
    function historyTitle(text) {
        var marker = "%%%TITLE_NOT_EDITED%%%"
        if (text.indexOf(marker) !== 0)
            return text
        var seconds = parseInt(text.substring(marker.length))
        return isNaN(seconds) ? text : Qt.formatDateTime(new Date(seconds * 1000), "yyyy-MM-dd hh:mm")
    }
    function childTitles(parentIndex) {
        var titles = []
        var model = controller ? controller.listModel : null
        if (!model)
            return titles
        for (var i = 0; i < model.rowCount(parentIndex); ++i)
            titles.push(model.data(model.index(i, 0, parentIndex), 1))
        return titles
    }
    function createUnder(index, folder) {
        if (!controller)
            return
        var parentIndex = index >= 0 ? modelIndexAt(index) : rootModelIndex
        // A list, not a folder, takes the new one beside it.
        if (index >= 0 && !data(index, "isFolder") && !isRootRow(index))
            parentIndex = parentIndex.parent
        pendingCreation = { path: controller.getListPathStringList(parentIndex), titles: childTitles(parentIndex),
                            folder: folder }
        controller.createList(parentIndex, folder)
    }
    // `title`: the box's title (a list just made names what it is); "Rename" otherwise.
    function rename(modelIndex, title) {
        if (!controller || !modelIndex.valid)
            return
        var model = controller.listModel
        prompt.valid = function(text) { return controller.isRenamingValid(modelIndex, text) }
        prompt.ask(title ? title : qsTr("Rename"), model.data(modelIndex, 1), function(text) {
            var path = controller.getListPathStringList(modelIndex)
            if (path.length > 0)
                tree.expectRenamed(path, path.slice(0, path.length - 1).concat([text]))
            controller.renameList(modelIndex, text)
        })
    }
    function exportList(index) {
        if (!controller)
            return
        var title = String(data(index, "display"))
        var file = Vantor.saveDialog(qsTr("Playlists (*.m3u8 *.m3u *.csv *.json)"), "", title + ".m3u8", "ExportList")
        if (file && file.length > 0)
            controller.exportList(file, modelIndexAt(index))
    }

    // The model comes once the tree is complete: the plug-in's view makes
    // its rows as soon as it has one.
    property bool ready: false
    model: ready && controller ? controller.listModel : null
    hideRoot: !showRoot
    // Follows the rows after the tree has made them: a height change while
    // it makes a row would have it make the next one inside the first.
    function applyHeight() { height = contentRowsHeight }
    onContentRowsHeightChanged: Qt.callLater(applyHeight)
    interactive: false
    titleFor: function(data) {
        var text = data.display !== undefined ? String(data.display) : ""
        return kind === "history" ? historyTitle(text) : text
    }
    countFor: function(data) {
        return !data.isFolder && data.trackCount !== undefined && data.trackCount !== "" && data.trackCount > 0
               ? String(data.trackCount) : ""
    }
    iconFor: function(data, level, hasChildren) {
        if (level === 0 && showRoot)
            return rootIcon
        if (data.isFolder)
            return "folder"
        return kind === "crate" ? "crate" : (kind === "history" ? "history" : "playlist")
    }
    acceptsDrop: function(index, event, place) {
        if (!editable || !event.mimeData)
            return false
        var dragged = event.mimeData.toVariant()
        if (dragged[MimeTypeListPath] !== undefined)
            return String(dragged[MimeTypeListSource]) === controller.who() && (!isRootRow(index) || place === 1)
        // Tracks and files go into a list, not between lists.
        return place === 1 && (dragged[MimeTypeBrowser] !== undefined || dragged[MimeTypeSystemUriList] !== undefined)
    }
    dragDataFor: editable ? function(index) {
        var types = {}
        types[MimeTypeListPath] = controller.getListPath(modelIndexAt(index))
        types[MimeTypeListSource] = controller.who()
        types[MimeTypeListTitle] = String(data(index, "display"))
        return types
    } : null

    onActivated: choose(index)
    onDropped: {
        var dragged = event.mimeData.toVariant()
        if (dragged[MimeTypeListPath] !== undefined) {
            var into = place === 1 && (data(index, "isFolder") || isRootRow(index))
            var moved = String(dragged[MimeTypeListPath]).split("\uFFFF")
            var target = controller.getListPathStringList(modelIndexAt(index))
            if (moved.length > 1)
                expectRenamed(moved, (into ? target : target.slice(0, target.length - 1)).concat([moved[moved.length - 1]]))
            controller.moveList(String(dragged[MimeTypeListPath]), controller.getListPath(modelIndexAt(index)),
                                into ? 1 : (place === 0 ? 0 : 2))
        } else {
            controller.addTracksFromMimeData(modelIndexAt(index), event.mimeData)
        }
    }
    onMenuRequested: {
        menu.target = index
        menu.popup(row, x, y)
    }
    // The tree starts at the controller's root: the collection (merged over
    // the drives) for crates, the computer's library for the other lists; a
    // drive's tree at the drive's top item.
    function driveRoot() {
        var devices = tree.devicesController
        if (!devices || tree.drivePath.length === 0)
            return undefined
        return tree.kind === "crate" ? devices.crateModelRootModelIndex(tree.drivePath)
                                     : devices.playlistModelRootModelIndex(tree.drivePath)
    }
    function bindRoot() {
        if (drivePath.length > 0)
            rootModelIndex = Qt.binding(function() {
                void tree.treeRevision
                return tree.driveRoot()
            })
        else if (controller && controller.rootModelIndex !== undefined)
            rootModelIndex = Qt.binding(function() { return tree.controller.rootModelIndex })
    }
    onControllerChanged: if (ready) bindRoot()
    onResetFinished: Qt.callLater(expandTopLevel)
    onModelChanged: Qt.callLater(expandTopLevel)
    onRootModelIndexChanged: Qt.callLater(expandTopLevel)
    Component.onCompleted: {
        Qt.callLater(function() {
            tree.ready = true
            tree.bindRoot()
            tree.expandTopLevel()
        })
    }

    Connections {
        target: tree.drivePath.length > 0 ? tree.devicesController : null
        ignoreUnknownSignals: true
        function onCratesModelUpdated() { ++tree.treeRevision }
        function onPlaylistsModelUpdated() { ++tree.treeRevision }
    }
    Connections {
        target: tree.controller
        ignoreUnknownSignals: true
        // A list made from the menu is named at once.
        function onModelStructureUpdated() {
            if (tree.drivePath.length > 0)
                ++tree.treeRevision
            tree.expandTopLevel()
            tree.followChosen()
            var pending = tree.pendingCreation
            if (!pending)
                return
            tree.pendingCreation = null
            var model = tree.controller.listModel
            var parentIndex = model.getIndexByListPath(pending.path)
            for (var i = 0; i < model.rowCount(parentIndex); ++i) {
                var child = model.index(i, 0, parentIndex)
                if (pending.titles.indexOf(model.data(child, 1)) < 0) {
                    tree.rename(child, pending.folder ? qsTr("New Folder") : qsTr("New %1").arg(tree.listNoun))
                    return
                }
            }
        }
    }

    ContextMenu {
        id: menu
        property int target: -1
        readonly property bool isRoot: tree.isRootRow(target)
        readonly property bool isFolder: target >= 0 && tree.data(target, "isFolder") === true

        ContextMenuItem {
            visible: tree.editable && (menu.isRoot || menu.isFolder || menu.target >= 0)
            text: qsTr("New %1").arg(tree.listNoun)
            icon: tree.kind === "crate" ? "crate" : "playlist"
            onTriggered: tree.createUnder(menu.target, false)
        }
        ContextMenuItem {
            visible: tree.editable
            text: qsTr("New Folder")
            icon: "folder"
            onTriggered: tree.createUnder(menu.target, true)
        }
        ContextMenuSeparator { visible: tree.editable && !menu.isRoot }
        ContextMenuItem {
            visible: !menu.isRoot
            text: qsTr("Show Tracks")
            onTriggered: tree.choose(menu.target)
        }
        ContextMenuItem {
            visible: tree.editable && !menu.isRoot
            text: qsTr("Rename…")
            onTriggered: tree.rename(tree.modelIndexAt(menu.target))
        }
        ContextMenuItem {
            visible: (tree.editable || tree.kind === "history") && !menu.isRoot && !menu.isFolder
            text: qsTr("Export…")
            icon: "export"
            onTriggered: tree.exportList(menu.target)
        }
        ContextMenuItem {
            visible: tree.kind === "playlist" && !menu.isRoot && !menu.isFolder
            text: qsTr("Renumber in Shown Order")
            onTriggered: {
                tree.choose(menu.target)
                tree.controller.renumberByOrder()
            }
        }
        ContextMenuSeparator { visible: !menu.isRoot && (tree.editable || tree.kind === "history") }
        ContextMenuItem {
            visible: !menu.isRoot && (tree.editable || tree.kind === "history")
            text: qsTr("Remove")
            icon: "close"
            onTriggered: tree.controller.removeList(tree.modelIndexAt(menu.target))
        }
        ContextMenuItem {
            visible: menu.isRoot && tree.controller !== null && menu.target >= 0
                     && tree.controller.isEjectable(tree.modelIndexAt(menu.target))
            text: qsTr("Eject")
            icon: "eject"
            onTriggered: tree.ejectRequested(String(tree.data(menu.target, "devicePath")))
        }
    }
    NamePrompt {
        id: prompt
        parent: tree
    }
}
