import QtQuick 2.0
import "../../../Scheme"

// The deck's sync state ("SyncMode") and whether it leads the others
// ("DeckIsMaster"): "SYNC" lit while on, "MASTER" while it leads.
Base {
    id: sync

    readonly property string mode: modeValue.string
    readonly property bool on: mode.length > 0 && mode !== "Off"
    readonly property bool master: masterValue.state

    objectName: "syncInfo" + deck
    implicitWidth: row.implicitWidth
    implicitHeight: row.implicitHeight

    StateValue { id: modeValue; path: sync.at("SyncMode") }
    StateValue { id: masterValue; path: sync.at("DeckIsMaster") }
    ATrackDeck { id: look }

    Row {
        id: row
        spacing: 6
        Text {
            text: sync.on ? qsTr("SYNC") : qsTr("FREE")
            color: sync.on ? sync.deckColor : look.buttonInactive
            font.family: look.fontFamily
            font.pixelSize: look.smallSize
            font.bold: true
        }
        Text {
            visible: sync.master
            text: qsTr("MASTER")
            color: look.warning
            font.family: look.fontFamily
            font.pixelSize: look.smallSize
            font.bold: true
        }
    }
}
