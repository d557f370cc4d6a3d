import QtQuick 2.0
import "DeckMode"
import "../../../Scheme/Toolbar"

// The toolbar over the decks.
Rectangle {
    objectName: "toolbar"
    height: look.height
    color: look.background

    AToolbar { id: look }

    Row {
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        anchors.leftMargin: 6
        spacing: 4
        DeckModeButton { deck: 1 }
        DeckModeButton { deck: 2 }
    }
}
