import QtQuick 2.0
import Vantor 1.0
import "../../../Scheme"

// The whole track's waveform (`WaveformOverviewView`) with the played part
// dimmed, the play position line, the cue and the active loop; a click or a
// drag seeks there ("Track/SetSongPosition").
Base {
    id: overview

    readonly property var trackData: deck === 1 ? Vantor.trackDataDeck1 : deck === 2 ? Vantor.trackDataDeck2
                                   : deck === 3 ? Vantor.trackDataDeck3 : Vantor.trackDataDeck4
    readonly property bool loaded: songLoaded.state
    readonly property real position: playPosition.value
    readonly property real length: trackLength.unnormalized
    readonly property real cueFraction: length > 0 ? cuePosition.value / length : -1

    objectName: "waveformOverview" + deck
    implicitHeight: 40

    StateValue { id: songLoaded; path: overview.at("Track/SongLoaded") }
    StateValue { id: playPosition; path: overview.at("Track/PlayPosition") }
    StateValue { id: setPosition; path: overview.at("Track/SetSongPosition") }
    StateValue { id: cuePosition; path: overview.at("Track/CuePosition") }
    StateValue { id: trackLength; path: overview.at("Track/TrackLength") }
    StateValue { id: loopIn; path: overview.at("Track/CurrentLoopInPosition") }
    StateValue { id: loopOut; path: overview.at("Track/CurrentLoopOutPosition") }
    StateValue { id: loopActive; path: overview.at("Track/LoopEnableState") }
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
    // The active loop.
    Rectangle {
        visible: overview.loaded && loopActive.state && overview.length > 0 && loopOut.value > loopIn.value
        x: loopIn.value / overview.length * overview.width
        width: Math.max(2, (loopOut.value - loopIn.value) / overview.length * overview.width)
        height: parent.height
        color: look.loop
        opacity: 0.35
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
