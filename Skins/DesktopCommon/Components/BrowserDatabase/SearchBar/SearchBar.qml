import QtQuick 2.5
import "../../../Scheme"
import "../../../Items/BusyIndicator"
import "../../../Items/Buttons"
import "../../../Items/Primitives"
import "../../../Items/TextInputs"
import "../../../../Common/Scripts/States.js" as States

// Above the track list: the search field, which narrows the shown list with
// every key typed (the collection's "Search" text) and is emptied by Escape
// or its clear button; dots while the list is searched or read; the title of
// what is shown with its track count and length; and the switch of the
// filter boxes.
Rectangle {
    id: bar

    property QtObject controller: null
    property string title
    property int count: 0
    readonly property var searchProperty: Vantor.getProperty("/Client/Librarian/Collection/Search")
    readonly property var filterBoxes: Vantor.getProperty("/GUI/ShowFilterBoxes")
    readonly property var searching: Vantor.getProperty("/Client/Librarian/Collection/Searching")
    readonly property var updating: Vantor.getProperty("/Client/Librarian/Collection/Updating")
    readonly property alias field: field
    readonly property string searchText: field.text

    signal activated()
    // The keys are to go to the list below (Down or Return in the field).
    signal leaveDown()

    function focusSearch() {
        field.input.forceActiveFocus()
        field.input.selectAll()
    }
    function clear() {
        field.clear()
    }

    // A search emptied elsewhere (a new list chosen) empties the field.
    Connections {
        target: bar.searchProperty ? bar.searchProperty.translator : null
        ignoreUnknownSignals: true
        function onStringChanged() {
            var text = bar.searchProperty.translator.string
            if (field.text !== text)
                field.text = text
        }
    }

    objectName: "searchBar"
    implicitHeight: 34
    color: look.background

    ABrowserDatabase { id: look }

    SearchField {
        id: field
        objectName: "searchField"
        anchors.left: parent.left
        anchors.leftMargin: 6
        anchors.verticalCenter: parent.verticalCenter
        width: Math.min(360, Math.max(180, bar.width * 0.35))
        height: 26
        placeholder: qsTr("Search title, artist, album, genre…")
        tooltipTitle: qsTr("Search")
        tooltip: qsTr("Narrows the list as you type; Escape shows it all again.")
        onEdited: {
            var search = bar.searchProperty
            if (search && search.translator && search.translator.string !== text)
                search.translator.string = text
        }
        onCleared: bar.activated()
        onFocusGained: bar.activated()
        onDownPressed: bar.leaveDown()
        onAccepted: bar.leaveDown()
    }
    // The list is being searched or read: it changes in a moment.
    BusyIndicator {
        id: busy
        anchors.left: field.right
        anchors.leftMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        running: States.isOn(bar.searching) || States.isOn(bar.updating)
    }
    Label {
        id: titleLabel
        objectName: "shownTitle"
        anchors.left: field.right
        anchors.leftMargin: 36
        anchors.right: summary.left
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        text: bar.title
        font.pixelSize: AItems.fontSizeLarge
        font.bold: true
    }
    Label {
        id: summary
        objectName: "trackCount"
        anchors.right: filters.left
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        readonly property string duration: bar.controller && bar.controller.totalDuration
                                           ? bar.controller.totalDuration : ""
        text: (bar.count === 1 ? qsTr("1 track") : qsTr("%1 tracks").arg(bar.count))
              + (duration.length > 0 && bar.count > 0 ? "  ·  " + duration : "")
        color: AItems.textDim
        elide: Text.ElideNone
    }
    Button {
        id: filters
        anchors.right: parent.right
        anchors.rightMargin: 6
        anchors.verticalCenter: parent.verticalCenter
        icon: "filter"
        text: qsTr("Filters")
        checked: States.isOn(bar.filterBoxes)
        tooltipTitle: qsTr("Filters")
        tooltip: qsTr("Shows or hides the filter boxes by genre, artist, album, tempo and key.")
        shortcut: "F"
        onClicked: if (bar.filterBoxes && bar.filterBoxes.translator) bar.filterBoxes.translator.state = !checked
    }
    Separator {
        anchors.bottom: parent.bottom
        width: parent.width
    }
}
