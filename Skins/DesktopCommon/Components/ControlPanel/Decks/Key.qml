import QtQuick 2.0
import "../../../Scheme"
import "../../../Scheme/KeyColors.js" as KeyColors

// The key the deck plays in ("Track/CurrentKey", in the chosen notation),
// coloured by its key colour, with the key lock ("Track/KeyLock") and key
// sync ("KeySync") marks. A click on the lock toggles it.
Base {
    id: key

    readonly property string text: songLoaded.state ? current.string : ""
    readonly property bool locked: keyLock.state
    readonly property bool synced: keySync.state

    objectName: "key" + deck
    implicitWidth: row.implicitWidth
    implicitHeight: row.implicitHeight

    StateValue { id: current; path: key.at("Track/CurrentKey") }
    StateValue { id: keyLock; path: key.at("Track/KeyLock") }
    StateValue { id: keySync; path: key.at("KeySync") }
    StateValue { id: songLoaded; path: key.at("Track/SongLoaded") }
    ATrackDeck { id: look }

    Row {
        id: row
        spacing: 4
        Rectangle {
            width: keyText.implicitWidth + 8
            height: keyText.implicitHeight + 2
            radius: 2
            color: key.text.length > 0 ? KeyColors.forIndex(Vantor.getKeyIndex(key.text)) : "transparent"
            Text {
                id: keyText
                anchors.centerIn: parent
                text: key.text.length > 0 ? key.text : "-"
                color: "white"
                font.family: look.fontFamily
                font.pixelSize: look.textSize
                font.bold: true
            }
        }
        Text {
            visible: key.synced
            text: qsTr("SYNC")
            color: key.deckColor
            font.family: look.fontFamily
            font.pixelSize: look.smallSize
            anchors.verticalCenter: parent.verticalCenter
        }
    }
}
