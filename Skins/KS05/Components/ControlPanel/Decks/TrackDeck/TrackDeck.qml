import QtQuick 2.0
import "TrackInfo"
import "../../../../Scheme/Decks"
import "../../../../../DesktopCommon/Items/DragAndDrop"

// One deck's frame: the loaded track's information, the beat grid editor
// and the pads; tracks and files dropped on it load onto the deck.
Rectangle {
    id: trackDeck

    property int deck: 1
    readonly property string deckPath: "/Engine/Deck" + deck

    objectName: "trackDeck" + deck
    color: look.background
    border.color: look.tile

    ADecks { id: look }

    TrackInfo {
        id: info
        deck: trackDeck.deck
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 6
    }
    GridEdit {
        deck: trackDeck.deck
        anchors.left: parent.left
        anchors.top: info.bottom
        anchors.margins: 6
    }
    Pads {
        deck: trackDeck.deck
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 6
    }
    DeckDropArea {
        anchors.fill: parent
        deck: trackDeck.deck
    }
}
