import QtQuick 2.0
import "../../../Scheme"

// The base of every part of a deck: which deck it shows, the deck's paths
// and its accent colour ("/Scheme/Deck%1/Color").
Item {
    property int deck: 1
    readonly property string deckPath: "/Engine/Deck" + deck
    readonly property color deckColor: deckColorValue.color

    // The path of `name` below the deck's node.
    function at(name) {
        return deckPath + "/" + name
    }

    SchemeColor { id: deckColorValue; path: "/Scheme/Deck" + deck + "/Color" }
}
