import QtQuick 2.5
import "../../../Items/ContextMenu"

// What a DJ does with the selected tracks: load one onto a deck, line them
// up in the prepare list, analyse them (again), read their tags again, show
// the file, take them out of the shown list or out of the collection.
ContextMenu {
    id: menu

    property QtObject controller: null
    // The controller's node ("/Client/Librarian/Collection"): its actions.
    property string nodePath
    property int row: -1
    property int deckCount: 2
    property bool offerPrepare: true
    property var loadRow: null
    // What the selection allows, asked again each time the menu opens: the
    // answers change with the tracks (analysed again, loaded, removed) and
    // notify nothing.
    property bool canAnalyse: false
    property bool canAnalyseAgain: false
    property bool allOnDecks: true

    function refresh() {
        canAnalyse = controller !== null && controller.isOneOfSelectedTracksNotAnalyzed()
        canAnalyseAgain = controller !== null && controller.isOneOfSelectedTracksAnalyzed()
        allOnDecks = controller === null || controller.allSelectedTracksAreOnDecks()
    }

    // A shown playlist or crate, not a whole library, gives up its rows.
    readonly property bool removesFromList: controller !== null
        && (controller.isCurrentCollectionPlaylist
            || (controller.isCurrentCollectionCrate && !controller.isCurrentCollectionWholeDatabase
                && !controller.isCurrentCollectionWholeDevice))

    function fire(path) {
        var action = Vantor.getProperty(path)
        if (action && action.translator) {
            action.translator.state = true
            if (action.translatorType !== 1)
                action.translator.state = false
        }
    }

    Repeater {
        model: menu.deckCount
        ContextMenuItem {
            text: qsTr("Load to Deck %1").arg(index + 1)
            icon: "deck"
            shortcut: index === 0 ? qsTr("Return") : ""
            enabled: menu.controller !== null && menu.controller.selectedTrackCount <= 1
            onTriggered: if (menu.loadRow) menu.loadRow(menu.row, index + 1)
        }
    }
    ContextMenuItem {
        visible: menu.offerPrepare
        text: qsTr("Add to Prepare List")
        icon: "prepare"
        onTriggered: menu.fire("/Client/Librarian/AddToPrepareArea")
    }
    ContextMenuSeparator {}
    ContextMenuItem {
        text: qsTr("Analyse")
        icon: "analysed"
        enabled: menu.canAnalyse
        onTriggered: menu.fire(menu.nodePath + "/AnalyzeSelectedTracks")
    }
    ContextMenuItem {
        text: qsTr("Analyse Again")
        enabled: menu.canAnalyseAgain
        onTriggered: menu.fire(menu.nodePath + "/ReAnalyzeSelectedTracks")
    }
    ContextMenuItem {
        text: qsTr("Read Tags Again")
        onTriggered: menu.fire(menu.nodePath + "/ReReadMetadataOfSelectedTracks")
    }
    ContextMenuSeparator {}
    ContextMenuItem {
        text: qsTr("Show in File Manager")
        icon: "folder"
        onTriggered: if (menu.controller) Vantor.revealPathInFileManager(menu.controller.getItemPath(menu.row))
    }
    ContextMenuItem {
        visible: menu.removesFromList
        text: qsTr("Remove from List")
        icon: "close"
        onTriggered: menu.controller.removeTracks()
    }
    ContextMenuItem {
        visible: !menu.allOnDecks
        text: qsTr("Remove from Collection")
        icon: "close"
        onTriggered: menu.controller.removeTracksFromDatabase()
    }
}
