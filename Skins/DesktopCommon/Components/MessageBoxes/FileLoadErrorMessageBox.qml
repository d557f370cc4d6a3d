import QtQuick 2.5
import "../../Items/Dialog"

// A deck could not load a track: "/Engine/Deck%1/Track/ShowFileLoadError"
// holds the load worker's code. Closing the box sets the code back to 0, so
// the same error shows again next time.
QueuedMessageBox {
    id: box

    property int deckCount: 4

    objectName: "fileLoadErrorMessageBox"

    function subMessageFor(code) {
        switch (code) {
        case 2: return qsTr("This file is too large to load via network.<br>Load the track in the source player to play it.")
        case 1: return qsTr("Could not load via network.")
        case 4: return qsTr("File may be corrupt or format is unsupported.")
        case 7: return qsTr("Failed to open file within appropriate time.")
        case 3: return qsTr("File unavailable.")
        default: return qsTr("Unspecified Error")
        }
    }
    function report(deck, code) {
        if (code > 0)
            enqueue(qsTr("Failed to load track"), subMessageFor(code), undefined, deck)
    }

    onAnswered: {
        var property = Vantor.getProperty("/Engine/Deck" + payload + "/Track/ShowFileLoadError")
        if (property && property.translator && property.translator.unnormalized !== 0)
            property.translator.unnormalized = 0
    }

    Repeater {
        model: box.deckCount
        Item {
            readonly property var errorProperty: Vantor.getProperty("/Engine/Deck" + (index + 1) + "/Track/ShowFileLoadError")
            readonly property int code: errorProperty && errorProperty.translator ? errorProperty.translator.unnormalized : 0
            onCodeChanged: box.report(index + 1, code)
            Component.onCompleted: box.report(index + 1, code)
        }
    }
}
