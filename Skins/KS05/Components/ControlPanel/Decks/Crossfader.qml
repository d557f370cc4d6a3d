import QtQuick 2.0
import "../../../Scheme/Decks"

// The crossfader's place between the decks, showing "/Engine/Mixer/CrossFader".
Rectangle {
    readonly property var fader: Vantor.getProperty("/Engine/Mixer/CrossFader")
    readonly property real position: fader && fader.translator && fader.translator.value !== undefined
                                     ? fader.translator.value : 0.5

    objectName: "crossfader"
    width: 120
    height: 12
    color: look.tile

    ADecks { id: look }

    Rectangle {
        width: 10
        height: parent.height
        x: (parent.width - width) * parent.position
        color: look.highlight
    }
}
