import QtQuick 2.5

// A deck as a drop place: a track dragged from the browser loads onto the
// deck (the first of several), a file from the desktop is added to the
// library and loaded.
TrackDropArea {
    id: area

    property int deck: 1

    objectName: "deckDropArea" + deck
    acceptFiles: true
    acceptTracks: true

    onDroppedTracks: {
        var librarian = Vantor.librarianController
        var collection = librarian ? librarian.collectionController : null
        if (!collection || ids.length === 0)
            return
        var url = collection.getUrlUniversalTrackId(parseInt(ids[0]))
        var load = Vantor.getProperty("/Engine/Deck" + area.deck + "/LoadToDeck")
        var path = Vantor.localFileFromUrl(url)
        if (load && load.translator && path.length > 0)
            load.translator.string = path
    }
    onDroppedFiles: {
        var add = Vantor.getProperty("/Client/Librarian/AddToDatabaseAndLoadToDeck" + area.deck)
        if (add && add.translator && urls.length > 0)
            add.translator.string = urls[0].toString()
    }
}
