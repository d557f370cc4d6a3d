import QtQuick 2.9

// "Insert Anchor at Play Position" of one deck.
ShortCut {
    property int deck: 1
    text: qsTr("Insert Anchor at Play Position")
    tooltip: qsTr("Inserts a beat grid anchor at the play position.")
    path: "/Engine/Deck" + deck + "/Track/InsertAnchorAtPlayPosition"
}
