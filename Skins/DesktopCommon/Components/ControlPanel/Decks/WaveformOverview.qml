import QtQuick 2.0
import Vantor 1.0
import "../../../Scheme"

// The whole track's waveform (`WaveformOverviewView`) with the played part
// dimmed, the play position line, the cue, the hot cues and the saved loops
// in their colours, and the current loop (a band while it plays, its in
// while it waits for its out); a click or a drag seeks there
// ("Track/SetSongPosition").
Base {
    id: overview

    readonly property var trackData: deck === 1 ? Vantor.trackDataDeck1 : deck === 2 ? Vantor.trackDataDeck2
                                   : deck === 3 ? Vantor.trackDataDeck3 : Vantor.trackDataDeck4
    readonly property bool loaded: songLoaded.state
    readonly property real position: playPosition.value
    readonly property real length: trackLength.unnormalized
    readonly property real cueFraction: length > 0 ? cuePosition.value / length : -1

    // The x of a sample position.
    function xOf(samples) {
        return length > 0 ? samples / length * width : 0
    }

    objectName: "waveformOverview" + deck
    implicitHeight: 40

    StateValue { id: songLoaded; path: overview.at("Track/SongLoaded") }
    StateValue { id: playPosition; path: overview.at("Track/PlayPosition") }
    StateValue { id: setPosition; path: overview.at("Track/SetSongPosition") }
    StateValue { id: cuePosition; path: overview.at("Track/CuePosition") }
    StateValue { id: trackLength; path: overview.at("Track/TrackLength") }
    CurrentLoop { id: currentLoop; deck: overview.deck; fallbackColor: look.loop }
    ATrackDeck { id: look }

    Rectangle {
        anchors.fill: parent
        color: look.overviewBackground
    }
    WaveformOverviewView {
        id: view
        objectName: "overviewView" + overview.deck
        anchors.fill: parent
        visible: overview.loaded
        trackData: overview.trackData
        songPosition: overview.position
        displayType: WaveformOverviewView.Praline
        elapsedLowColor: look.overviewElapsedLow.color
        elapsedMidColor: look.overviewElapsedMid.color
        elapsedHighColor: look.overviewElapsedHigh.color
        remainingLowColor: look.overviewRemainingLow.color
        remainingMidColor: look.overviewRemainingMid.color
        remainingHighColor: look.overviewRemainingHigh.color
    }
    // The saved loops: a bar along the foot, over a faint band.
    Repeater {
        model: 8
        Item {
            objectName: "overviewLoop" + overview.deck + "_" + (index + 1)
            visible: overview.loaded && saved.filled && overview.length > 0
            x: overview.xOf(saved.loopIn)
            width: Math.max(2, overview.xOf(saved.loopOut) - x)
            height: overview.height
            SavedLoop { id: saved; deck: overview.deck; number: index + 1; fallbackColor: look.loop }
            Rectangle {
                anchors.fill: parent
                color: saved.color
                opacity: 0.18
            }
            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: 3
                color: saved.color
            }
        }
    }
    // The current loop while it plays: a band with its two ends.
    Item {
        objectName: "overviewCurrentLoop" + overview.deck
        visible: overview.loaded && currentLoop.active && overview.length > 0
        x: overview.xOf(currentLoop.loopIn)
        width: Math.max(2, overview.xOf(currentLoop.loopOut) - x)
        height: overview.height
        Rectangle {
            anchors.fill: parent
            color: currentLoop.color
            opacity: 0.35
        }
        Rectangle { width: 1; height: parent.height; color: currentLoop.color }
        Rectangle { x: parent.width - 1; width: 1; height: parent.height; color: currentLoop.color }
    }
    // A loop in that waits for its out.
    Rectangle {
        objectName: "overviewLoopIn" + overview.deck
        visible: overview.loaded && currentLoop.pending && !currentLoop.active && overview.length > 0
        x: overview.xOf(currentLoop.loopIn) - 1
        width: 2
        height: overview.height
        color: currentLoop.color
    }
    // The hot cues: a line in the cue's colour with a tab at the foot.
    Repeater {
        model: 8
        Item {
            objectName: "overviewHotCue" + overview.deck + "_" + (index + 1)
            visible: overview.loaded && cue.exists && overview.length > 0
            x: overview.xOf(cue.position) - 1
            width: 2
            height: overview.height
            HotCue { id: cue; deck: overview.deck; number: index + 1; deckColor: overview.deckColor }
            Rectangle { anchors.fill: parent; color: cue.color }
            Rectangle { y: parent.height - height; width: 6; height: 6; color: cue.color }
        }
    }
    // The cue point.
    Rectangle {
        visible: overview.loaded && overview.cueFraction >= 0 && overview.cueFraction <= 1
        x: overview.cueFraction * overview.width - width / 2
        y: 0
        width: 7
        height: 7
        rotation: 45
        color: look.cue
    }
    Rectangle {
        objectName: "overviewNowLine" + overview.deck
        visible: overview.loaded
        x: Math.round(overview.position * (overview.width - width))
        width: 2
        height: parent.height
        color: look.nowLine
    }
    MouseArea {
        anchors.fill: parent
        enabled: overview.loaded
        preventStealing: true
        function seek(x) {
            setPosition.setValue(x / width)
        }
        onPressed: seek(mouse.x)
        onPositionChanged: if (pressed) seek(mouse.x)
    }
}
