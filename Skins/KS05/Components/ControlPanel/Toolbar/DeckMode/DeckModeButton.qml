import QtQuick 2.0
import "../../../../Scheme/Decks"

// A deck's type ("/Engine/Deck%1/Type"), stepped by a click.
Rectangle {
    id: button

    property int deck: 1
    readonly property var type: Vantor.getProperty("/Engine/Deck" + deck + "/Type")

    objectName: "deckModeButton" + deck
    width: 60
    height: 20
    color: look.tile

    ADecks { id: look }

    Text {
        anchors.centerIn: parent
        text: button.type && button.type.translator && button.type.translator.string ? button.type.translator.string : ""
        color: look.highlight
        font.pixelSize: 10
    }
    MouseArea {
        anchors.fill: parent
        onClicked: {
            var t = button.type ? button.type.translator : null
            if (t && t.numEntries > 0)
                t.index = (t.index + 1) % t.numEntries
        }
    }
}
