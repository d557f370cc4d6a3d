import QtQuick 2.0
import "../../../../Scheme/Decks"

// The deck's eight pads.
Row {
    id: pads

    property int deck: 1

    objectName: "pads" + deck
    spacing: 4
    height: 28

    ADecks { id: look }

    Repeater {
        model: 8
        Rectangle {
            width: (pads.width - 7 * pads.spacing) / 8
            height: pads.height
            color: look.tile
            border.color: look.highlight
            border.width: 1
        }
    }
}
