import QtQuick 2.0
import "../../../../Scheme/Decks"

// The deck's eight pads in the view of "/Engine/Deck%1/Pads/View".
Row {
    id: pads

    property int deck: 1
    readonly property var view: Vantor.getProperty("/Engine/Deck" + deck + "/Pads/View")
    readonly property string viewName: view && view.translator && view.translator.string ? view.translator.string : ""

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
