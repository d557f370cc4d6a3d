import QtQuick 2.0
import "../../../Scheme"

// The deck's sync state ("SyncMode") and whether it leads the others
// ("DeckIsMaster"): "SYNC" lit while on, "MASTER" while it leads. A synced
// deck follows the master deck, or, while no deck leads (none synced plays),
// the master tempo ("/Engine/Master/MasterTempo"), which it then shows.
Base {
    id: sync

    readonly property string mode: modeValue.string
    readonly property bool on: mode.length > 0 && mode !== "Off"
    readonly property bool master: masterValue.state
    readonly property bool anyDeckMaster: master1.state || master2.state || master3.state || master4.state

    objectName: "syncInfo" + deck
    implicitWidth: row.implicitWidth
    implicitHeight: row.implicitHeight

    StateValue { id: modeValue; path: sync.at("SyncMode") }
    StateValue { id: masterValue; path: sync.at("DeckIsMaster") }
    StateValue { id: master1; path: "/Engine/Deck1/DeckIsMaster" }
    StateValue { id: master2; path: "/Engine/Deck2/DeckIsMaster" }
    StateValue { id: master3; path: "/Engine/Deck3/DeckIsMaster" }
    StateValue { id: master4; path: "/Engine/Deck4/DeckIsMaster" }
    StateValue { id: masterTempo; path: "/Engine/Master/MasterTempo" }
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
            objectName: "masterTempo" + sync.deck
            visible: sync.on && !sync.anyDeckMaster && masterTempo.unnormalized > 0
            text: qsTr("MASTER TEMPO %1").arg(masterTempo.unnormalized.toFixed(2))
            color: look.text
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
