import QtQuick 2.0
import "TrackInfo"
import "." as Deck
import "../../../../Scheme/Decks"
import "../../../../../DesktopCommon/Components/ControlPanel/Decks"
import "../../../../../DesktopCommon/Items/DragAndDrop"

// One deck: the loaded track's title and artist, its tempo, pitch offset,
// key, time, sync state and bar; the overview with its cues and loops; the
// transport, the loop buttons and the pads with their mode; the pitch fader
// along the deck's outer edge. Tracks and files dropped on it load onto the
// deck.
Rectangle {
    id: trackDeck

    property int deck: 1
    // The pitch fader's side: the outer edge of the window.
    property bool faderLeft: deck % 2 === 1
    readonly property string deckPath: "/Engine/Deck" + deck

    objectName: "trackDeck" + deck
    color: look.background
    border.color: look.tile

    ADecks { id: look }

    Speed {
        id: speed
        deck: trackDeck.deck
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.margins: 6
        x: trackDeck.faderLeft ? 6 : trackDeck.width - width - 6
    }
    Item {
        id: body
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.left: trackDeck.faderLeft ? speed.right : parent.left
        anchors.right: trackDeck.faderLeft ? parent.right : speed.left
        anchors.margins: 6

        Rectangle {
            id: badge
            width: 20
            height: 20
            radius: 3
            color: speed.deckColor
            Text {
                anchors.centerIn: parent
                text: trackDeck.deck
                font.bold: true
                font.pixelSize: 13
                color: "#101113"
            }
        }
        TrackInfo {
            id: info
            deck: trackDeck.deck
            anchors.left: badge.right
            anchors.leftMargin: 6
            anchors.right: bpm.left
            anchors.rightMargin: 8
            anchors.top: parent.top
        }
        BPM {
            id: bpm
            deck: trackDeck.deck
            anchors.right: parent.right
            anchors.top: parent.top
            width: implicitWidth
            height: implicitHeight
        }
        Text {
            id: offset
            objectName: "pitchOffset" + trackDeck.deck
            anchors.right: parent.right
            anchors.top: bpm.bottom
            text: speed.offsetText
            color: Math.abs(speed.offset) < 0.05 ? "#8a8b90" : speed.deckColor
            font.pixelSize: 12
        }
        Row {
            id: status
            anchors.left: parent.left
            anchors.top: info.bottom
            anchors.topMargin: 4
            spacing: 12
            Key { deck: trackDeck.deck; anchors.verticalCenter: parent.verticalCenter }
            SyncInfo { deck: trackDeck.deck; anchors.verticalCenter: parent.verticalCenter }
            BeatKeeper { deck: trackDeck.deck; anchors.verticalCenter: parent.verticalCenter }
        }
        TimeInfo {
            id: time
            deck: trackDeck.deck
            anchors.right: parent.right
            anchors.top: offset.bottom
            width: implicitWidth
            height: implicitHeight
        }
        WaveformOverview {
            id: overview
            deck: trackDeck.deck
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: time.bottom
            anchors.topMargin: 3
            height: 26
        }
        Transport {
            id: transport
            deck: trackDeck.deck
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: overview.bottom
            anchors.topMargin: 5
        }
        Loops {
            deck: trackDeck.deck
            anchors.right: parent.right
            anchors.top: overview.bottom
            anchors.topMargin: 5
            width: implicitWidth
            height: implicitHeight
        }
        GridEdit {
            deck: trackDeck.deck
            anchors.right: parent.right
            anchors.top: overview.bottom
            anchors.topMargin: 6
        }
        // This folder's pads with their mode switch, not the common pad grid.
        Deck.Pads {
            deck: trackDeck.deck
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: transport.bottom
            anchors.topMargin: 5
            anchors.bottom: parent.bottom
        }
    }
    DeckDropArea {
        anchors.fill: parent
        deck: trackDeck.deck
    }
}
