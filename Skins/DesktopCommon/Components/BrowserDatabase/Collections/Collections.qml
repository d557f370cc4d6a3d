import QtQuick 2.5
import ulvoQuick 1.0
import "../../../Scheme"
import "../../../Items/ColoredImage"
import "../../../Items/Primitives"
import "../../../Items/Tooltip"
import "CollectionViews"
import "../../../Items/ScrollBar"

// The source tree: the collection with its crates, the playlists, the
// history, the prepare list, the foreign libraries that
// "/Client/Librarian/Collections" offers (as their switches allow) and the
// computer's folders, one folding section each. Choosing a list shows it in
// the track list and makes its source the current collection; Ctrl+Tab
// steps the current collection, whose tree then takes the keys.
FocusScope {
    id: collections

    readonly property var collectionsProperty: Vantor.getProperty("/Client/Librarian/Collections")
    readonly property var available: collectionsProperty && collectionsProperty.translator
                                     && collectionsProperty.translator.entries ? collectionsProperty.translator.entries : []
    readonly property string current: collectionsProperty && collectionsProperty.translator
                                      && collectionsProperty.translator.string ? collectionsProperty.translator.string : ""
    readonly property var prepareProperty: Vantor.getProperty("/GUI/ShowPrepareArea")
    readonly property bool prepareShown: prepareProperty && prepareProperty.translator
                                         ? prepareProperty.translator.state === true : false
    property string shownTitle: qsTr("Collection")
    // The tree whose list the track list shows: only it marks a row.
    property Item shownView: cratesView
    // The drive whose list is shown from the drives view (empty: none).
    property string shownDrive: ""

    signal listChosen(string title)
    signal ejectRequested(string path)

    objectName: "collections"

    function has(name) {
        return available.indexOf(name) >= 0
    }
    function makeCurrent(name) {
        var t = collectionsProperty ? collectionsProperty.translator : null
        if (t && has(name) && t.string !== name)
            t.string = name
    }
    function viewOf(name) {
        switch (name) {
        case CollectionNameCrates: return cratesView
        case CollectionNamePlaylists: return playlistsView
        case CollectionNameITunes: return iTunesView
        case CollectionNameSerato: return seratoView
        case CollectionNameTraktor: return traktorView
        case CollectionNameRekordBox: return rekordBoxView
        default: return null
        }
    }
    // The keys go to the current collection's tree.
    function focusCurrent() {
        var view = viewOf(current)
        if (view && view.visible)
            view.forceActiveFocus()
        else
            cratesView.forceActiveFocus()
    }
    function chosen(name, title, view) {
        makeCurrent(name)
        shownView = view
        shownTitle = title
        shownDrive = ""
        listChosen(title)
    }
    // A list of a drive, chosen in the drives view.
    function chosenOnDrive(title, view, drivePath) {
        makeCurrent(view.kind === "playlist" ? CollectionNamePlaylists : CollectionNameCrates)
        shownView = view
        shownTitle = title
        shownDrive = drivePath
        listChosen(title)
    }
    // The whole collection at start.
    function showCollection() {
        var crates = Vantor.librarianController ? Vantor.librarianController.cratesController : null
        if (crates)
            crates.selectRoot()
        collectionShown()
    }
    // Whether the track list shows a folder's files (not a list of the library).
    function showsFolder() {
        return shownView === filesView
    }
    // The track list went back to the whole collection by itself (the drive
    // of the shown list went): named and marked so.
    function collectionShown() {
        makeCurrent(CollectionNameCrates)
        shownTitle = qsTr("Collection")
        shownView = cratesView
        shownDrive = ""
        cratesView.markRoot()
        listChosen(shownTitle)
    }
    // The shown list was removed: the whole collection takes its place.
    function shownListGone(view) {
        if (view === shownView)
            showCollection()
    }

    // The library shows the whole collection by itself when a drive is let
    // go (whatever list was shown): the title and the mark follow.
    Connections {
        target: Vantor.librarianController ? Vantor.librarianController.cratesController : null
        ignoreUnknownSignals: true
        function onRootSelected() { collections.collectionShown() }
    }

    onCurrentChanged: if (activeFocus) focusCurrent()

    Flickable {
        id: flick
        anchors.fill: parent
        anchors.rightMargin: 8
        contentHeight: column.height
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: column
            width: flick.width

            CollectionSection {
                title: qsTr("Library")
                icon: "collection"
                actionIcon: "plus"
                actionTooltip: qsTr("New Crate")
                onActionClicked: cratesView.createUnder(0, false)
                tooltip: qsTr("The whole library and its crates. Drop tracks or files on a crate to add them.")
                current: collections.current === CollectionNameCrates
                onHeadingClicked: {
                    collections.makeCurrent(CollectionNameCrates)
                    cratesView.choose(0)
                }
                CratesView {
                    id: cratesView
                    width: parent.width
                    showCurrent: collections.shownView === cratesView
                    onChosenListGone: collections.shownListGone(cratesView)
                    onListChosen: collections.chosen(CollectionNameCrates, title, cratesView)
                    onEjectRequested: collections.ejectRequested(path)
                }
            }
            CollectionSection {
                title: qsTr("Playlists")
                icon: "playlist"
                actionIcon: "plus"
                actionTooltip: qsTr("New Playlist")
                onActionClicked: playlistsView.createUnder(-1, false)
                tooltip: qsTr("Your playlists and their folders. Drop tracks on a playlist to add them; drag playlists to order them.")
                current: collections.current === CollectionNamePlaylists
                onHeadingClicked: collections.makeCurrent(CollectionNamePlaylists)
                PlaylistsView {
                    id: playlistsView
                    width: parent.width
                    showCurrent: collections.shownView === playlistsView
                    onChosenListGone: collections.shownListGone(playlistsView)
                    onListChosen: collections.chosen(CollectionNamePlaylists, title, playlistsView)
                }
            }
            CollectionSection {
                title: qsTr("History")
                icon: "history"
                tooltip: qsTr("What was played, one list per session.")
                open: false
                HistoryView {
                    id: historyView
                    width: parent.width
                    showCurrent: collections.shownView === historyView
                    onChosenListGone: collections.shownListGone(historyView)
                    onListChosen: collections.chosen(CollectionNamePlaylists, title, historyView)
                }
            }
            Rectangle {
                objectName: "prepareEntry"
                width: parent.width
                height: AItems.rowHeight + 4
                color: prepareArea.containsMouse ? Qt.rgba(1, 1, 1, 0.05) : "transparent"
                ColoredImage {
                    id: prepareGlyph
                    x: 20
                    anchors.verticalCenter: parent.verticalCenter
                    width: 14
                    height: 14
                    source: "prepare"
                    color: collections.prepareShown ? AItems.accent : AItems.textDim
                }
                Label {
                    anchors.left: prepareGlyph.right
                    anchors.leftMargin: 6
                    height: parent.height
                    text: qsTr("Prepare")
                    font.pixelSize: AItems.fontSizeSmall
                    font.bold: true
                    font.capitalization: Font.AllUppercase
                    color: collections.prepareShown ? AItems.accent : AItems.textDim
                }
                MouseArea {
                    id: prepareArea
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: if (collections.prepareProperty && collections.prepareProperty.translator)
                                   collections.prepareProperty.translator.state = !collections.prepareShown
                }
                Tooltip {
                    title: qsTr("Prepare List")
                    text: qsTr("Shows or hides the prepare list: the tracks lined up for the next part of the set.")
                }
            }
            CollectionSection {
                visible: collections.has(CollectionNameITunes)
                title: qsTr("iTunes")
                icon: "music"
                tooltip: qsTr("The playlists of your iTunes library.")
                open: false
                current: collections.current === CollectionNameITunes
                onHeadingClicked: collections.makeCurrent(CollectionNameITunes)
                ITunesView {
                    id: iTunesView
                    width: parent.width
                    showCurrent: collections.shownView === iTunesView
                    onChosenListGone: collections.shownListGone(iTunesView)
                    onListChosen: collections.chosen(CollectionNameITunes, title, iTunesView)
                }
            }
            CollectionSection {
                visible: collections.has(CollectionNameSerato)
                title: qsTr("Serato")
                icon: "library"
                tooltip: qsTr("The crates of your Serato library.")
                open: false
                current: collections.current === CollectionNameSerato
                onHeadingClicked: collections.makeCurrent(CollectionNameSerato)
                SeratoView {
                    id: seratoView
                    width: parent.width
                    showCurrent: collections.shownView === seratoView
                    onChosenListGone: collections.shownListGone(seratoView)
                    onListChosen: collections.chosen(CollectionNameSerato, title, seratoView)
                }
            }
            CollectionSection {
                visible: collections.has(CollectionNameTraktor)
                title: qsTr("Traktor")
                icon: "library"
                tooltip: qsTr("The playlists of your Traktor collection.")
                open: false
                current: collections.current === CollectionNameTraktor
                onHeadingClicked: collections.makeCurrent(CollectionNameTraktor)
                TraktorView {
                    id: traktorView
                    width: parent.width
                    showCurrent: collections.shownView === traktorView
                    onChosenListGone: collections.shownListGone(traktorView)
                    onListChosen: collections.chosen(CollectionNameTraktor, title, traktorView)
                }
            }
            CollectionSection {
                visible: collections.has(CollectionNameRekordBox)
                title: qsTr("Rekordbox")
                icon: "library"
                tooltip: qsTr("The playlists of your Rekordbox collection.")
                open: false
                current: collections.current === CollectionNameRekordBox
                onHeadingClicked: collections.makeCurrent(CollectionNameRekordBox)
                RekordBoxView {
                    id: rekordBoxView
                    width: parent.width
                    showCurrent: collections.shownView === rekordBoxView
                    onChosenListGone: collections.shownListGone(rekordBoxView)
                    onListChosen: collections.chosen(CollectionNameRekordBox, title, rekordBoxView)
                }
            }
            CollectionSection {
                objectName: "foldersSection"
                visible: collections.has(CollectionNameFiles)
                title: qsTr("Folders")
                icon: "folder"
                tooltip: qsTr("The folders of this computer: drag one onto the list or a crate to add its tracks.")
                open: false
                current: collections.current === CollectionNameFiles
                onHeadingClicked: collections.makeCurrent(CollectionNameFiles)
                FilesView {
                    id: filesView
                    width: parent.width
                    // The list is titled with the folder it shows.
                    onTracksShown: collections.chosen(CollectionNameFiles, filesView.nameOf(path), filesView)
                }
            }
        }
    }
    ScrollBar {
        id: bar
        delegate: flick
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        width: 8
    }
    FocusFrame {
        shown: collections.activeFocus
        radius: 0
    }
}
