import QtQuick 2.0
import "../../Common/StateNodes/Basic"
import "../../Common/Scripts/States.js" as States

// The focus areas of the desktop browser: the device view, the collections,
// the five filter boxes, the track list and the prepare area, each while it
// is shown.
BasicFocusAreaStateProperty {
    id: areas

    readonly property var deviceView: Vantor.getProperty("/GUI/ShowDeviceView")
    readonly property var filterBoxes: Vantor.getProperty("/GUI/ShowFilterBoxes")
    readonly property var prepareArea: Vantor.getProperty("/GUI/ShowPrepareArea")
    readonly property var collections: Vantor.getProperty("/Client/Librarian/Collections")

    readonly property bool showDevices: States.isOn(deviceView)
    readonly property bool showFilters: States.isOn(filterBoxes)
    readonly property bool showPrepare: States.isOn(prepareArea)
    // Without a collection list yet the collections count as available.
    readonly property bool hasCollections: !(collections && collections.translator
                                             && collections.translator.numEntries === 0)
    readonly property var available: build(showDevices, showFilters, showPrepare, hasCollections)

    function build(devices, filters, prepare, withCollections) {
        var list = []
        if (devices)
            list.push(FocusAreaDevices)
        if (withCollections)
            list.push(FocusAreaCollections)
        if (filters)
            list.push(FocusAreaFilterBoxGenre, FocusAreaFilterBoxArtist, FocusAreaFilterBoxAlbum,
                      FocusAreaFilterBoxBPM, FocusAreaFilterBoxKey)
        list.push(FocusAreaTracklist)
        if (prepare)
            list.push(FocusAreaPrepare)
        return list
    }

    onAvailableChanged: setAreas(available)
    onTranslatorChanged: setAreas(available)
}
