import QtQuick 2.5
import "../../../Scheme"
import "../../../Items/Buttons"
import "../../../Items/Primitives"
import "../TrackList"
import "../TrackList/TrackListColumns.js" as Columns

// The prepare list ("/GUI/ShowPrepareArea"): the tracks lined up for the
// next part of the set. Tracks dragged here are added at the drop place
// (and moved within the list); a double click loads a row onto deck 1.
// "Clear" empties it, the × hides the pane.
Rectangle {
    id: prepare

    readonly property QtObject controller: Vantor.librarianController ? Vantor.librarianController.preparelistController : null
    readonly property alias list: list
    readonly property var shown: Vantor.getProperty("/GUI/ShowPrepareArea")

    signal activated()

    objectName: "prepareArea"
    color: look.background

    ABrowserDatabase { id: look }

    Item {
        id: heading
        width: parent.width
        height: 30
        Label {
            x: 8
            height: parent.height
            text: qsTr("Prepare")
            font.bold: true
            font.pixelSize: AItems.fontSizeLarge
        }
        Label {
            anchors.right: clear.left
            anchors.rightMargin: 6
            height: parent.height
            text: list.rowCount > 0 ? String(list.rowCount) : ""
            color: AItems.textDim
        }
        Button {
            id: clear
            objectName: "prepareClear"
            anchors.right: hide.left
            anchors.rightMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            height: 20
            flat: true
            visible: list.rowCount > 0
            text: qsTr("Clear")
            tooltipTitle: qsTr("Clear Prepare List")
            tooltip: qsTr("Empties the prepare list; the tracks stay in the collection.")
            enabled: prepare.controller !== null
            onClicked: prepare.controller.clearDisplayedPlaylist()
        }
        // The pane's close: the list is kept, and PREPARE in the tree shows it again.
        IconButton {
            id: hide
            objectName: "prepareHide"
            anchors.right: parent.right
            anchors.rightMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            icon: "close"
            tooltipTitle: qsTr("Hide Prepare List")
            tooltip: qsTr("Hides the prepare list; PREPARE in the tree shows it again.")
            onClicked: if (prepare.shown && prepare.shown.translator)
                           prepare.shown.translator.state = false
        }
    }
    TrackList {
        id: list
        objectName: "prepareList"
        anchors.top: heading.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        controller: prepare.controller
        columnSpecs: Columns.compact
        nodePath: "/Client/Librarian/Preparelist"
        offerPrepare: false
        emptyText: qsTr("Drag tracks here to line them up.")
        onActivated: prepare.activated()
    }
}
