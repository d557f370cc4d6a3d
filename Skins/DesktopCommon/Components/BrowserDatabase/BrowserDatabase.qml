import QtQuick 2.5
import "../../Scheme"
import "../../Items/Primitives"
import "../../Items/SplitView"
import "../../../Common/Scripts/States.js" as States
import "CollectionArea"
import "FilterBox"
import "PrepareArea"
import "SearchBar"
import "StatusBar"
import "TrackList"

// The library browser in the window's lower part: on the left the drives,
// the source tree and (in this skin) the prepare list; on the right the
// search bar, the filter boxes and the track list; the status bar below.
// Each part is shown by its "/GUI" switch. The keyboard focus follows the
// focus area ("/Qml/ControlFocus/FocusArea": Tab steps it) and a click on
// a part makes that part the focus area.
Rectangle {
    id: browser

    property bool loadTrackToFirstDeckOnDoubleClick: false
    property bool hasPrepareArea: true
    readonly property var deviceView: Vantor.getProperty("/GUI/ShowDeviceView")
    readonly property var filterBoxes: Vantor.getProperty("/GUI/ShowFilterBoxes")
    readonly property var prepareArea: Vantor.getProperty("/GUI/ShowPrepareArea")
    readonly property var collections: Vantor.getProperty("/Client/Librarian/Collections")
    readonly property var focusAreaProperty: Vantor.getProperty("/Qml/ControlFocus/FocusArea")
    readonly property string focusArea: focusAreaProperty && focusAreaProperty.translator
                                        && focusAreaProperty.translator.string ? focusAreaProperty.translator.string : ""
    readonly property bool showDevices: States.isOn(deviceView)
    readonly property bool showFilters: States.isOn(filterBoxes)
    readonly property bool showPrepare: States.isOn(prepareArea)
    readonly property QtObject collectionController: Vantor.librarianController
                                                     ? Vantor.librarianController.collectionController : null
    readonly property alias trackList: trackList
    readonly property alias searchBar: searchBar
    readonly property alias collectionArea: collectionArea

    objectName: "browserDatabase"
    color: look.background

    // The search field takes the keys (the "Search" shortcut).
    function focusSearch() {
        searchBar.focusSearch()
    }
    // Makes `area` the focus area, when it is one of the areas offered now.
    function setFocusArea(area) {
        var t = focusAreaProperty ? focusAreaProperty.translator : null
        if (t && t.entries && t.entries.indexOf(area) >= 0 && t.string !== area)
            t.string = area
    }
    // The keys go where the focus area is.
    function followFocusArea() {
        switch (focusArea) {
        case FocusAreaTracklist:
            if (!trackList.view.activeFocus && !searchBar.field.input.activeFocus)
                trackList.view.forceActiveFocus()
            break
        case FocusAreaCollections:
            collectionArea.collections.focusCurrent()
            break
        case FocusAreaDevices:
            collectionArea.devices.forceActiveFocus()
            break
        case FocusAreaPrepare:
            collectionArea.prepare.list.view.forceActiveFocus()
            break
        default:
            var box = filterBoxesItem.boxFor(focusArea)
            if (box)
                box.forceActiveFocus()
        }
    }

    onFocusAreaChanged: followFocusArea()
    // The keys come back when the preferences close.
    readonly property var preferencesProperty: Vantor.getProperty("/GUI/ShowPreferences")
    readonly property bool preferencesShown: States.isOn(preferencesProperty)
    onPreferencesShownChanged: if (!preferencesShown) followFocusArea()

    ABrowserDatabase { id: look }

    // Files dropped on a folder's listing: 1 until their adding starts, 2
    // while it runs; then the collection is shown.
    property int collectionAfterAdding: 0
    Connections {
        target: browser.collectionController
        function onIsInsertingChanged() {
            if (browser.collectionController.isInserting) {
                if (browser.collectionAfterAdding === 1)
                    browser.collectionAfterAdding = 2
            } else if (browser.collectionAfterAdding === 2) {
                browser.collectionAfterAdding = 0
                collectionArea.collections.showCollection()
            }
        }
    }

    CollectionArea {
        id: collectionArea
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.bottom: statusBar.top
        width: split.size
        showDevices: browser.showDevices
        showPrepare: browser.showPrepare && !browser.hasPrepareArea
    }
    Connections {
        target: collectionArea.collections
        function onListChosen(title) { searchBar.title = title }
        function onActiveFocusChanged() {
            if (collectionArea.collections.activeFocus)
                browser.setFocusArea(FocusAreaCollections)
        }
    }
    Connections {
        target: collectionArea.devices
        function onActiveFocusChanged() {
            if (collectionArea.devices.activeFocus)
                browser.setFocusArea(FocusAreaDevices)
        }
        function onListChosen(title, view, drivePath) {
            collectionArea.collections.chosenOnDrive(title, view, drivePath)
        }
        // A drive that goes (ejected or pulled) takes its shown list with it
        // and the library shows the whole collection, under its own title.
        function onPathsChanged() {
            var drive = collectionArea.collections.shownDrive
            if (drive.length > 0 && collectionArea.devices.paths.indexOf(drive) < 0)
                collectionArea.collections.showCollection()
        }
    }
    Connections {
        target: collectionArea.prepare
        function onActivated() { browser.setFocusArea(FocusAreaPrepare) }
    }
    SplitHandle {
        id: split
        anchors.left: collectionArea.right
        anchors.top: parent.top
        anchors.bottom: statusBar.top
        size: Math.round(Math.max(200, Math.min(300, browser.width * 0.18)))
        defaultSize: 230
        minimum: 160
        maximum: Math.max(200, browser.width * 0.45)
    }
    Item {
        id: main
        anchors.left: split.right
        anchors.right: columnPrepare.visible ? prepareSplit.left : parent.right
        anchors.top: parent.top
        anchors.bottom: statusBar.top

        SearchBar {
            id: searchBar
            width: parent.width
            height: implicitHeight
            controller: browser.collectionController
            title: qsTr("Collection")
            count: trackList.rowCount
            onActivated: browser.setFocusArea(FocusAreaTracklist)
            onLeaveDown: trackList.view.forceActiveFocus()
        }
        FilterBoxes {
            id: filterBoxesItem
            anchors.top: searchBar.bottom
            width: parent.width
            height: browser.showFilters ? Math.max(90, Math.min(150, main.height * 0.28)) : 0
            visible: browser.showFilters
            onAreaActivated: browser.setFocusArea(area)
        }
        TrackList {
            id: trackList
            anchors.top: filterBoxesItem.bottom
            anchors.bottom: parent.bottom
            width: parent.width
            controller: browser.collectionController
            loadOnDoubleClick: browser.loadTrackToFirstDeckOnDoubleClick
            noMatchText: searchBar.searchText.length > 0 ? qsTr("No track matches “%1”.").arg(searchBar.searchText) : ""
            onActivated: browser.setFocusArea(FocusAreaTracklist)
            // Dropped on a folder's files, they go into the collection: shown
            // there once they are in.
            onFilesDropped: if (collectionArea.collections.showsFolder()) browser.collectionAfterAdding = 1
        }
    }
    SplitHandle {
        id: prepareSplit
        visible: columnPrepare.visible
        anchors.right: columnPrepare.left
        anchors.top: parent.top
        anchors.bottom: statusBar.top
        direction: -1
        size: 260
        defaultSize: 260
        minimum: 180
        maximum: Math.max(200, browser.width * 0.4)
    }
    PrepareArea {
        id: columnPrepare
        visible: browser.hasPrepareArea && browser.showPrepare
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: statusBar.top
        width: visible ? prepareSplit.size : 0
        onActivated: browser.setFocusArea(FocusAreaPrepare)
    }
    StatusBar {
        id: statusBar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: implicitHeight
        controller: browser.collectionController
    }

    // The whole collection, and the keys for the track list, at start.
    Component.onCompleted: {
        collectionArea.collections.showCollection()
        Qt.callLater(function() { browser.setFocusArea(FocusAreaTracklist) })
    }
}
