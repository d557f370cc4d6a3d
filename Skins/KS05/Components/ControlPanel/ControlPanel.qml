import QtQuick 2.0
import "Toolbar"
import "Decks"
import "Decks/TrackDeck"
import "../../../DesktopCommon/Components/ControlPanel/Decks/Waveform"
import "../../../DesktopCommon/Scheme"

// The deck area above the browser: the toolbar; decks 1 and 2 with the mixer
// and the crossfader between them; below them both scrolling waveforms,
// stacked so that beats can be matched by eye.
Rectangle {
    id: controlPanel

    property QtObject content: null
    readonly property int mixerWidth: 200
    // Taller waveforms where the window leaves room for them.
    readonly property int waveformHeight: parent && parent.height > 900 ? 64 : 30
    readonly property int deckHeight: 168

    objectName: "controlPanel"
    height: toolbar.height + deckHeight + 2 * waveformHeight + 11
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
        anchors.right: mixer.left
        anchors.margins: 3
        height: controlPanel.deckHeight
    }
    Mixer {
        id: mixer
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: toolbar.bottom
        anchors.topMargin: 3
        width: controlPanel.mixerWidth
        height: controlPanel.deckHeight
    }
    TrackDeck {
        id: deck2
        deck: 2
        anchors.left: mixer.right
        anchors.top: toolbar.bottom
        anchors.right: parent.right
        anchors.margins: 3
        height: controlPanel.deckHeight
    }
    Column {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: deck1.bottom
        anchors.margins: 3
        spacing: 2
        Waveform {
            deck: 1
            width: parent.width
            height: controlPanel.waveformHeight
        }
        Waveform {
            deck: 2
            width: parent.width
            height: controlPanel.waveformHeight
        }
    }
}
