import QtQuick 2.5
import "../../../../../DesktopCommon/Components/ControlPanel/Decks"

// The deck's transport: play/pause ("Play", lit by "PlayState"), cue held
// ("Track/CueAction", lit by "Track/CueLEDState"), sync ("Sync" and
// "UnSync", lit while "SyncMode" is on), key lock ("Track/KeyLock") and the
// two nudge buttons held ("Track/NudgeBackward", "Track/NudgeForward").
Base {
    id: transport

    readonly property bool isMac: Vantor.getOperatingSystem() === "macos"

    objectName: "transport" + deck
    implicitHeight: 26

    StateValue { id: play; path: transport.at("Play") }
    StateValue { id: playState; path: transport.at("PlayState") }
    StateValue { id: cue; path: transport.at("Track/CueAction") }
    StateValue { id: cueLed; path: transport.at("Track/CueLEDState") }
    StateValue { id: sync; path: transport.at("Sync") }
    StateValue { id: unSync; path: transport.at("UnSync") }
    StateValue { id: syncMode; path: transport.at("SyncMode") }
    StateValue { id: keyLock; path: transport.at("Track/KeyLock") }
    StateValue { id: nudgeBack; path: transport.at("Track/NudgeBackward") }
    StateValue { id: nudgeForward; path: transport.at("Track/NudgeForward") }

    Row {
        spacing: 4
        DeckButton {
            objectName: "playButton" + transport.deck
            text: playState.state ? qsTr("PAUSE") : qsTr("PLAY")
            lit: playState.state
            litColor: transport.deckColor
            tooltipTitle: qsTr("Play / Pause")
            tooltip: qsTr("Plays and Pauses the deck.")
            shortcut: transport.deck === 1 ? "Space" : (transport.isMac ? "Alt+Space" : "Ctrl+Space")
            onPressedDown: play.toggle()
        }
        DeckButton {
            objectName: "cueButton" + transport.deck
            text: qsTr("CUE")
            lit: cueLed.state
            litColor: "#f78d46"
            tooltipTitle: qsTr("Cue")
            tooltip: qsTr("Paused: sets the cue here; playing: returns to the cue. Held, plays from the cue until released.")
            onPressedDown: cue.setState(true)
            onReleased: cue.setState(false)
        }
        DeckButton {
            objectName: "syncButton" + transport.deck
            readonly property bool on: syncMode.string.length > 0 && syncMode.string !== "Off"
            text: qsTr("SYNC")
            lit: on
            litColor: transport.deckColor
            tooltipTitle: qsTr("Sync")
            tooltip: qsTr("Matches the deck's tempo and beats to the master deck.")
            onPressedDown: on ? unSync.trigger() : sync.trigger()
        }
        DeckButton {
            objectName: "keyLockButton" + transport.deck
            text: qsTr("KEY")
            lit: keyLock.state
            litColor: transport.deckColor
            tooltipTitle: qsTr("Key")
            tooltip: qsTr("Allows for the track to be played in the original key regardless of speed.")
            shortcut: transport.deck === 1 ? "K" : "Alt+K"
            onPressedDown: keyLock.toggle()
        }
        Item { width: 8; height: 1 }
        DeckButton {
            objectName: "nudgeBackButton" + transport.deck
            implicitWidth: 28
            text: "◀"
            lit: pressed
            tooltipTitle: qsTr("Nudge Backward")
            tooltip: qsTr("Slows the deck down while held.")
            onPressedDown: nudgeBack.setState(true)
            onReleased: nudgeBack.setState(false)
        }
        DeckButton {
            objectName: "nudgeForwardButton" + transport.deck
            implicitWidth: 28
            text: "▶"
            lit: pressed
            tooltipTitle: qsTr("Nudge Forward")
            tooltip: qsTr("Speeds the deck up while held.")
            onPressedDown: nudgeForward.setState(true)
            onReleased: nudgeForward.setState(false)
        }
    }
}
