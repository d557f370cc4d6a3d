import QtQuick 2.0
import "Toolbar"
import "Decks"
import "Decks/TrackDeck"
import "../../../DesktopCommon/Scheme"

// The deck area above the browser: the toolbar, decks 1 and 2 and the
// crossfader between them.
Rectangle {
    id: controlPanel

    property QtObject content: null

    objectName: "controlPanel"
    height: 240
    gradient: Gradient {
        GradientStop { position: 0.0; color: look.controlPanelTop }
        GradientStop { position: 1.0; color: look.controlPanelBottom }
    }

    AMainWindow { id: look }

    Toolbar {
        id: toolbar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
    }
    TrackDeck {
        id: deck1
        deck: 1
        anchors.left: parent.left
        anchors.top: toolbar.bottom
        anchors.bottom: parent.bottom
        anchors.right: crossfader.left
        anchors.margins: 3
    }
    Crossfader {
        id: crossfader
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 6
    }
    TrackDeck {
        deck: 2
        anchors.left: crossfader.right
        anchors.top: toolbar.bottom
        anchors.bottom: parent.bottom
        anchors.right: parent.right
        anchors.margins: 3
    }
}
