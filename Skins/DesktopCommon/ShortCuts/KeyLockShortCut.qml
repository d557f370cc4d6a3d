import QtQuick 2.9

// "Key" (key lock) of one deck.
ShortCut {
    property int deck: 1
    text: qsTr("Key")
    tooltip: qsTr("Allows for the track to be played in the original key regardless of speed.")
    path: "/Engine/Deck" + deck + "/Track/KeyLock"
}
