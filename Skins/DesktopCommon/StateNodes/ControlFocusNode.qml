import QtQuick 2.0
import "../../Common/StateNodes/Basic"

// The desktop browser's control focus: "Index" and "Action" lead to the
// focused area's list, and on the collections to the current collection's.
BasicControlFocusNode {
    id: node

    readonly property var collections: Vantor.getProperty("/Client/Librarian/Collections")
    readonly property string currentCollection: collections && collections.translator ? collections.translator.string : ""
    readonly property string currentArea: areas.current

    readonly property var table: ({
        "TrackList": { index: "/Client/Librarian/Collection/CurrentIndex" },
        "Files": { index: "/Client/Librarian/FileBrowserController/CurrentIndex",
                   action: "/Client/Librarian/FileBrowserController/OpenOrCloseCurrentIndex" },
        "Rekordbox": { index: "/Client/Librarian/RekordBoxXmlController/CurrentIndex" },
        "Traktor": { index: "/Client/Librarian/TraktorNmlController/CurrentIndex" },
        "Serato": { index: "/Client/Librarian/SeratoCratesController/CurrentIndex",
                    action: "/Client/Librarian/SeratoCratesController/OpenOrCloseCurrentIndex" },
        "iTunes": { index: "/Client/Librarian/iTunes/CurrentIndex" },
        "Playlists": { index: "/Client/Librarian/PlaylistsController/CurrentIndex",
                       action: "/Client/Librarian/PlaylistsController/OpenOrCloseCurrentIndex" },
        "Crates": { index: "/Client/Librarian/CratesController/CurrentIndex",
                    action: "/Client/Librarian/CratesController/OpenOrCloseCurrentIndex" }
    })

    function stateFor(area, collection) {
        if (area === FocusAreaTracklist)
            return "TrackList"
        if (area !== FocusAreaCollections)
            return ""
        var byCollection = {}
        byCollection[CollectionNameFiles] = "Files"
        byCollection[CollectionNameRekordBox] = "Rekordbox"
        byCollection[CollectionNameTraktor] = "Traktor"
        byCollection[CollectionNameSerato] = "Serato"
        byCollection[CollectionNameITunes] = "iTunes"
        byCollection[CollectionNamePlaylists] = "Playlists"
        byCollection[CollectionNameCrates] = "Crates"
        return byCollection[collection] !== undefined ? byCollection[collection] : ""
    }

    focusArea: areas
    state: stateFor(currentArea, currentCollection)
    targets: table[state] !== undefined ? table[state] : ({})
    states: [
        State { name: "TrackList" }, State { name: "Files" }, State { name: "Rekordbox" },
        State { name: "Traktor" }, State { name: "Serato" }, State { name: "iTunes" },
        State { name: "Playlists" }, State { name: "Crates" }
    ]

    FocusAreaStateProperty { id: areas }
}
