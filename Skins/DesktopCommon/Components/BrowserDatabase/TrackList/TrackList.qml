import QtQuick 2.5
import ulvoQuick 1.0
import "../../../Scheme"
import "../../../Scheme/KeyColors.js" as KeyColors
import "../../../Items/ColoredImage"
import "../../../Items/DragAndDrop"
import "../../../Items/Primitives"
import "../../../Items/Rating"
import "TrackListColumns.js" as Columns
import "../../../Items/ScrollBar"

// The track list: the shown collection of a collection controller
// (`controller`) in the plug-in's column view, one row per track with the
// columns of TrackListColumns.js. A click selects (Ctrl adds or removes a
// row, Shift a range), the header sorts, Up/Down/Page/Home/End move the
// current row (Shift extends the selection), Ctrl+A selects all, a double
// click or Return loads the row onto deck 1, a right click (or the menu
// key) opens the track menu, a click on a star rates the track. Rows held for a moment drag
// onto decks and lists; files and folders dropped here are added. Rows of
// tracks on a deck carry the deck's colour, played tracks are dimmed,
// missing files are red.
FocusScope {
    id: trackList

    property QtObject controller: null
    property bool loadOnDoubleClick: true
    // The controller's node, whose actions the track menu fires.
    property string nodePath: "/Client/Librarian/Collection"
    property bool offerPrepare: true
    // The columns (see TrackListColumns.js); read when the list is made.
    property var columnSpecs: Columns.columns
    property int deckForReturn: 1
    readonly property var model: controller ? controller.collectionModel : null
    readonly property var selection: controller ? controller.collectionSelectionModel : null
    readonly property alias view: view
    readonly property alias menu: trackMenu
    readonly property int rowCount: view.rowCount
    readonly property int currentRow: view.currentRowIndex
    property var loadedPaths: []
    property string emptyText: qsTr("No tracks here yet: drop audio files or folders onto the list.")
    property string noMatchText: ""
    property int anchorRow: -1
    readonly property var supportedFileTypes: {
        var types = Vantor.getProperty("/Client/SupportedFileTypes")
        return types && types.translator && types.translator.entries ? types.translator.entries : []
    }
    readonly property var deckCountProperty: Vantor.getProperty("/Engine/DeckCount")
    readonly property int deckCount: deckCountProperty && deckCountProperty.translator
                                     ? Math.max(0, Math.min(4, deckCountProperty.translator.unnormalized)) : 0

    signal activated()
    // Files or folders were dropped here (and are being added).
    signal filesDropped()

    objectName: "trackList"

    ABrowserDatabase { id: look }

    // --- actions -----------------------------------------------------------
    function modelIndex(row) {
        return model ? model.index(row, 0) : null
    }
    function selectOnly(row) {
        if (!controller || row < 0 || row >= rowCount)
            return
        controller.setCurrentIndex(row)
        anchorRow = row
        view.positionViewAtIndex(row)
    }
    function selectRange(from, to) {
        if (!controller || !selection)
            return
        controller.selectTracks(Math.min(from, to), Math.max(from, to), Columns.kClearAndSelect)
        selection.setCurrentIndex(modelIndex(to), 0)
        view.positionViewAtIndex(to)
    }
    function toggleRow(row) {
        if (!controller || !selection)
            return
        controller.selectTracks(row, row, Columns.kToggle | Columns.kRows)
        selection.setCurrentIndex(modelIndex(row), 0)
        anchorRow = row
    }
    function selectAll() {
        if (controller && rowCount > 0)
            controller.selectTracks(0, rowCount - 1, Columns.kClearAndSelect)
    }
    function moveTo(row, extend) {
        if (rowCount === 0)
            return
        row = Math.max(0, Math.min(rowCount - 1, row))
        if (extend)
            selectRange(anchorRow >= 0 ? anchorRow : currentRow, row)
        else
            selectOnly(row)
    }
    // The row's file goes onto the deck (the interface's road to a deck).
    function loadRow(row, deck) {
        if (!controller || row < 0 || row >= rowCount)
            return false
        // A row drawn missing (its file gone, or on a drive that was let go)
        // does not load: the deck says so, as it does for a file it cannot find.
        if (controller.isItemMissing(row)) {
            var error = Vantor.getProperty("/Engine/Deck" + deck + "/Track/ShowFileLoadError")
            if (error && error.translator)
                error.translator.unnormalized = 3
            return false
        }
        var path = controller.getItemPath(row)
        var load = Vantor.getProperty("/Engine/Deck" + deck + "/LoadToDeck")
        if (path.length === 0 || !load || !load.translator)
            return false
        load.translator.string = path
        return true
    }
    function sortBy(role, append) {
        if (!controller)
            return
        var sorting = controller.shownSorting
        var order = -1
        for (var i = 0; i < sorting.length; ++i)
            if (sorting[i].role === role && (i === 0 || append))
                order = sorting[i].order === Qt.AscendingOrder ? Qt.DescendingOrder : Qt.AscendingOrder
        if (order < 0)
            order = columnSpec(role).order === 1 ? Qt.DescendingOrder : Qt.AscendingOrder
        controller.sortColumn(role, order, append)
    }
    function columnSpec(role) {
        for (var i = 0; i < columnSpecs.length; ++i)
            if (columnSpecs[i].role === role)
                return columnSpecs[i]
        return { order: 0 }
    }
    function deckOf(path) {
        if (path.length === 0)
            return 0
        for (var i = 0; i < loadedPaths.length; ++i)
            if (loadedPaths[i] === path)
                return i + 1
        return 0
    }
    function updateLoadedPaths() {
        var paths = []
        for (var i = 0; i < decks.count; ++i)
            paths.push(decks.itemAt(i) ? decks.itemAt(i).path : "")
        loadedPaths = paths
    }
    function rowAt(y) {
        var top = header.height
        if (view.rowHeight <= 0)
            return 0
        return Math.max(0, Math.min(rowCount, Math.floor((view.contentY + y - top) / view.rowHeight)))
    }

    // The file each deck holds.
    Repeater {
        id: decks
        model: trackList.deckCount
        Item {
            readonly property var load: Vantor.getProperty("/Engine/Deck" + (index + 1) + "/LoadToDeck")
            readonly property var loaded: Vantor.getProperty("/Engine/Deck" + (index + 1) + "/Track/SongLoaded")
            readonly property string path: load && load.translator && loaded && loaded.translator
                                           && loaded.translator.state === true && load.translator.string
                                           ? load.translator.string : ""
            onPathChanged: trackList.updateLoadedPaths()
        }
        onCountChanged: trackList.updateLoadedPaths()
    }
    SchemeColor { id: deck1Color; path: "/Scheme/Deck1/Color" }
    SchemeColor { id: deck2Color; path: "/Scheme/Deck2/Color" }
    SchemeColor { id: deck3Color; path: "/Scheme/Deck3/Color" }
    SchemeColor { id: deck4Color; path: "/Scheme/Deck4/Color" }
    readonly property var deckColors: [deck1Color.color, deck2Color.color, deck3Color.color, deck4Color.color]

    // --- cells -------------------------------------------------------------
    Component {
        id: textCell
        ULVOColumnViewCell {
            Label {
                anchors.fill: parent
                anchors.leftMargin: 6
                anchors.rightMargin: 4
                text: cellData !== undefined && cellData !== null ? String(cellData) : ""
                color: parent.parent && parent.parent.textColor !== undefined ? parent.parent.textColor : look.rowText
                font.bold: parent.parent && parent.parent.isCurrentRow === true
            }
        }
    }
    Component {
        id: numberCell
        ULVOColumnViewCell {
            Label {
                anchors.fill: parent
                anchors.leftMargin: 4
                anchors.rightMargin: 8
                horizontalAlignment: Text.AlignRight
                text: cellData !== undefined && cellData !== null ? String(cellData) : ""
                color: parent.parent && parent.parent.textColor !== undefined ? parent.parent.textColor : look.rowText
            }
        }
    }
    Component {
        id: keyCell
        ULVOColumnViewCell {
            id: cell
            readonly property string key: cellData !== undefined && cellData !== null ? String(cellData) : ""
            readonly property color keyColor: key.length > 0 ? KeyColors.forIndex(Vantor.getKeyIndex(key)) : "transparent"
            Rectangle {
                visible: cell.key.length > 0
                anchors.centerIn: parent
                width: Math.min(parent.width - 8, keyText.implicitWidth + 12)
                height: parent.height - 6
                radius: 3
                color: cell.keyColor
                Label {
                    id: keyText
                    anchors.centerIn: parent
                    text: cell.key
                    color: "white"
                    font.bold: true
                    style: Text.Raised
                    styleColor: "#60000000"
                }
            }
        }
    }
    Component {
        id: ratingCell
        ULVOColumnViewCell {
            id: cell
            // A click on a star rates the track (the model stores it).
            Rating {
                anchors.verticalCenter: parent.verticalCenter
                x: 6
                editable: true
                value: cell.cellData !== undefined && cell.cellData !== null ? Number(cell.cellData) : 0
                onRated: cell.cellData = value
            }
        }
    }
    Component {
        id: analyzedCell
        ULVOColumnViewCell {
            ColoredImage {
                anchors.centerIn: parent
                width: 13
                height: 13
                visible: cellData === true
                source: "analysed"
                color: look.analyzed
            }
        }
    }
    Component {
        id: columnComponent
        ULVOColumnViewColumn {}
    }
    Component {
        id: dragLabel
        DragLabel {
            text: view.dragRowData && view.dragRowData.song ? view.dragRowData.song : ""
            count: trackList.controller ? trackList.controller.selectedTrackCount : 1
        }
    }

    // --- rows --------------------------------------------------------------
    Component {
        id: rowComponent
        ULVOColumnViewRow {
            id: row
            property string path: ""
            property bool missing: false
            property bool played: false
            readonly property int deck: trackList.deckOf(path)
            readonly property color textColor: missing ? look.rowMissing : (played && !isSelectedRow ? look.rowTextDim : look.rowText)

            function refresh() {
                path = getStringData(283)
                missing = getBoolData(284)
                played = getBoolData(277)
            }
            onDataChanged: refresh()
            onValidChanged: refresh()

            color: isSelectedRow ? Qt.rgba(look.rowSelected.r, look.rowSelected.g, look.rowSelected.b,
                                           view.activeFocus ? 0.34 : 0.18)
                                 : (index % 2 === 1 ? look.rowAlternate : look.row)
            Rectangle {
                visible: row.deck > 0
                width: 4
                height: parent.height
                color: row.deck > 0 ? trackList.deckColors[row.deck - 1] : "transparent"
                z: 5
            }
            Rectangle {
                anchors.fill: parent
                visible: row.isCurrentRow
                color: "transparent"
                border.color: view.activeFocus ? AItems.focus : AItems.textDim
                border.width: 1
                z: 5
            }
        }
    }

    // --- the view ----------------------------------------------------------
    ULVOColumnView {
        id: view
        objectName: trackList.objectName + "View"
        anchors.fill: parent
        anchors.rightMargin: 10
        anchors.bottomMargin: horizontalBar.visible ? 10 : 0
        focus: true
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        rowHeight: AItems.rowHeight
        // The rows are made once the columns are there.
        property bool columnsReady: false
        selectionModel: trackList.selection
        model: columnsReady ? trackList.model : null
        rowDelegate: rowComponent
        asynchronous: false
        header: TrackListHeader {
            id: header
            view: view
            color: look.header
            sorting: trackList.controller ? trackList.controller.shownSorting : []
            textColor: look.headerText
            sortedColor: look.headerSorted
            gridColor: look.columnGrid
            onSortRequested: trackList.sortBy(role, append)
            onMenuRequested: columnMenu.popup(header, x, y)
        }
        dragHandler: ULVODragHandler {
            id: dragHandler
            // Its picture is made once the list is complete (the handler
            // makes the item as soon as it gets the component).
            Component.onCompleted: Qt.callLater(function() { dragHandler.delegate = dragLabel })
            onDragStarted: {
                clearMimeData()
                if (!trackList.controller)
                    return
                setMimeData(MimeTypeBrowser, trackList.controller.getSelectedTrackIds())
                setMimeData(MimeTypeSource, trackList.controller.who())
                setMimeData(MimeTypeSystemUriList, trackList.controller.getSelectedTrackUris())
                var dragging = Vantor.getProperty("/GUI/Scripted/DraggingSong")
                if (dragging && dragging.translator)
                    dragging.translator.state = true
            }
            onDragFinished: {
                var dragging = Vantor.getProperty("/GUI/Scripted/DraggingSong")
                if (dragging && dragging.translator)
                    dragging.translator.state = false
            }
        }

        onRowPressed: {
            view.forceActiveFocus()
            trackList.activated()
            if (mouse.button === Qt.RightButton) {
                if (trackList.selection && !trackList.selection.isSelected(trackList.modelIndex(rowIndex)))
                    trackList.selectOnly(rowIndex)
                trackMenu.row = rowIndex
                trackMenu.refresh()
                trackMenu.popup(view, mouse.x, mouse.y)
            }
        }
        onRowClicked: {
            if (mouse.button !== Qt.LeftButton)
                return
            if (mouse.modifiers & Qt.ControlModifier)
                trackList.toggleRow(rowIndex)
            else if ((mouse.modifiers & Qt.ShiftModifier) && trackList.anchorRow >= 0)
                trackList.selectRange(trackList.anchorRow, rowIndex)
            else
                trackList.selectOnly(rowIndex)
        }
        onRowDoubleClicked: {
            if (mouse.button === Qt.LeftButton && trackList.loadOnDoubleClick)
                trackList.loadRow(rowIndex, 1)
        }
        onActiveFocusChanged: if (activeFocus) trackList.activated()

        Keys.onPressed: {
            var extend = (event.modifiers & Qt.ShiftModifier) !== 0
            var page = Math.max(1, Math.floor((view.height - header.height) / view.rowHeight) - 1)
            switch (event.key) {
            case Qt.Key_Up: trackList.moveTo(trackList.currentRow - 1, extend); break
            case Qt.Key_Down: trackList.moveTo(trackList.currentRow + 1, extend); break
            case Qt.Key_PageUp: trackList.moveTo(trackList.currentRow - page, extend); break
            case Qt.Key_PageDown: trackList.moveTo(trackList.currentRow + page, extend); break
            case Qt.Key_Home: trackList.moveTo(0, extend); break
            case Qt.Key_End: trackList.moveTo(trackList.rowCount - 1, extend); break
            case Qt.Key_Return:
            case Qt.Key_Enter:
                trackList.loadRow(trackList.currentRow, trackList.deckForReturn)
                break
            case Qt.Key_A:
                if (!(event.modifiers & Qt.ControlModifier))
                    return
                trackList.selectAll()
                break
            case Qt.Key_Delete:
            case Qt.Key_Backspace:
                // As the track menu's "Remove from List": only a shown list loses rows.
                if (!trackMenu.removesFromList)
                    return
                trackList.controller.removeTracks()
                break
            case Qt.Key_Menu:
                trackMenu.row = trackList.currentRow
                trackMenu.refresh()
                trackMenu.popup(view, 60, header.height + (trackList.currentRow + 1) * view.rowHeight - view.contentY)
                break
            default:
                return
            }
            event.accepted = true
        }

        Component.onCompleted: {
            var cells = { "text": textCell, "number": numberCell, "key": keyCell, "rating": ratingCell,
                          "analyzed": analyzedCell }
            for (var i = 0; i < trackList.columnSpecs.length; ++i) {
                var described = trackList.columnSpecs[i]
                var column = columnComponent.createObject(view, {
                    role: described.role, title: qsTr(described.title), width: described.width, minimumWidth: described.fixed ? described.width : 30,
                    visible: described.shown, delegate: cells[described.cell], hideable: !described.fixed,
                    horizontalAlignment: described.cell === "number" ? Qt.AlignRight : Qt.AlignLeft })
                view.insertColumn(i, column)
                if (described.onlyInLists)
                    column.visible = Qt.binding(function() {
                        return trackList.controller !== null && (trackList.controller.isCurrentCollectionPlaylist
                                                                 || trackList.controller.isCurrentCollectionHistorylist)
                    })
            }
            view.updateVisibleColumnIndices()
            columnsReady = true
        }
    }

    Label {
        anchors.centerIn: view
        width: view.width - 40
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        visible: trackList.rowCount === 0 && trackList.controller !== null
                 && trackList.controller.isCurrentCollectionComplete
        text: trackList.noMatchText.length > 0 ? trackList.noMatchText : trackList.emptyText
        color: look.noResult
        font.pixelSize: AItems.fontSizeLarge
    }
    ScrollBar {
        id: verticalBar
        objectName: "trackListScrollBar"
        delegate: view
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.topMargin: header.height
        anchors.bottom: view.bottom
        width: 10
    }
    ScrollBar {
        id: horizontalBar
        delegate: view
        orientation: Qt.Horizontal
        anchors.left: parent.left
        anchors.right: view.right
        anchors.bottom: parent.bottom
        height: 10
    }

    TrackDropArea {
        id: drops
        anchors.fill: view
        fileTypes: trackList.supportedFileTypes
        acceptTracks: trackList.controller ? trackList.controller.canCurrentCollectionAddTracks : false
        onDroppedTracks: if (trackList.controller) trackList.controller.addTracksFromMimeData(event.mimeData, trackList.rowAt(event.y))
        onDroppedFiles: {
            if (!trackList.controller)
                return
            trackList.controller.addTracksFromMimeData(event.mimeData, trackList.rowAt(event.y))
            trackList.filesDropped()
        }
    }

    TrackListColumnMenu {
        id: columnMenu
        view: view
    }
    TrackContextMenu {
        id: trackMenu
        controller: trackList.controller
        nodePath: trackList.nodePath
        deckCount: trackList.deckCount
        offerPrepare: trackList.offerPrepare
        loadRow: trackList.loadRow
    }
    FocusFrame {
        anchors.fill: view
        shown: view.activeFocus
        radius: 0
    }
}
