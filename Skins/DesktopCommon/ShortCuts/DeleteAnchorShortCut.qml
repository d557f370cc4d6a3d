import QtQuick 2.9

// "Delete Anchor at Play Position" of one deck.
ShortCut {
    property int deck: 1
    text: qsTr("Delete Anchor at Play Position")
    tooltip: qsTr("Deletes the beat grid anchor at the play position.")
    path: "/Engine/Deck" + deck + "/Track/DeleteAnchorAtPlayPosition"
}
