import QtQuick 2.9

// "Cue" of one deck.
ShortCut {
    property int deck: 1
    text: qsTr("Cue")
    tooltip: qsTr("Sets a cue point at the play position.")
    path: "/Engine/Deck" + deck + "/Track/SetCuePoint"
}
