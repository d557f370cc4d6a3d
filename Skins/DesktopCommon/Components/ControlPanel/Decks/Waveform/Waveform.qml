import QtQuick 2.0
import Vantor 1.0
import ".."
import "../../../../Scheme"

// The deck's scrolling waveform (`WaveFormItem`): the three bands around the
// play head, fixed in the middle, with the beat grid (bars stronger), the
// cue, the hot cues and the saved loops in their colours, and the current
// loop (a band with its ends while it plays, its in while it waits for its
// out). It scrolls on the render thread from the deck's position records
// ("/Private/Deck%1/SamplePosition"); the wheel zooms
// ("/Engine/Master/WaveformZoom", the same for every deck).
Base {
    id: waveform

    readonly property var trackData: deck === 1 ? Vantor.trackDataDeck1 : deck === 2 ? Vantor.trackDataDeck2
                                   : deck === 3 ? Vantor.trackDataDeck3 : Vantor.trackDataDeck4
    readonly property bool loaded: songLoaded.state
    readonly property real secondsVisible: zoomValue.unnormalized
    // Hidden while the views are collapsed.
    readonly property bool collapsed: viewValue.string === "Collapsed"

    objectName: "waveform" + deck
    visible: !collapsed

    StateValue { id: songLoaded; path: waveform.at("Track/SongLoaded") }
    StateValue { id: zoomValue; path: "/Engine/Master/WaveformZoom" }
    StateValue { id: viewValue; path: "/GUI/Views/View" }
    StateValue { id: cueValue; path: waveform.at("Track/CuePosition") }
    CurrentLoop { id: currentLoop; deck: waveform.deck; fallbackColor: look.loop }
    ATrackDeck { id: look }

    Rectangle {
        anchors.fill: parent
        color: look.overviewBackground
    }
    WaveFormPosition {
        id: playPosition
        width: 1
        height: 1
        positionProperty: Vantor.getProperty("/Private/Deck" + waveform.deck + "/SamplePosition")
    }
    WaveFormZoom {
        id: zoomState
        amountOfSecondsVisibleProperty: zoomValue.property
        speedProperty: Vantor.getProperty(waveform.at("Speed"))
        trackData: waveform.trackData
    }
    WaveFormItem {
        id: waveItem
        objectName: "waveformItem" + waveform.deck
        anchors.fill: parent
        visible: waveform.loaded
        trackData: waveform.trackData
        positionItem: playPosition
        zoomItem: zoomState
        zeroPosition: 0.5
        heightLowColor: look.waveHeightLow.color
        heightMidColor: look.waveHeightMid.color
        heightHighColor: look.waveHeightHigh.color
        colorLowColor: look.waveColorLow.color
        colorMidColor: look.waveColorMid.color
        colorHighColor: look.waveColorHigh.color
        beatColor: Qt.rgba(1, 1, 1, 0.35)
        downBeatColor: Qt.rgba(1, 1, 1, 0.85)
        anchorColor: look.warning
        cuePosition: cueValue.value
        verticalMargin: 2

        // The saved loops: a faint band under the waveform, a bar along its foot.
        Repeater {
            model: 8
            LoopMarker {
                height: waveItem.height
                visible: saved.filled
                samplePosition: saved.loopIn
                sampleLength: saved.loopOut - saved.loopIn
                color: Qt.rgba(saved.color.r, saved.color.g, saved.color.b, 0.12)
                SavedLoop { id: saved; deck: waveform.deck; number: index + 1; fallbackColor: look.loop }
            }
        }
        Repeater {
            model: 8
            LoopMarker {
                y: waveItem.height - height
                height: 3
                layer: WaveFormSubItem.TopScaled
                visible: saved.filled
                samplePosition: saved.loopIn
                sampleLength: saved.loopOut - saved.loopIn
                color: saved.color
                SavedLoop { id: saved; deck: waveform.deck; number: index + 1; fallbackColor: look.loop }
            }
        }
        // The current loop while it plays, with its ends; its in alone while it waits for its out.
        LoopMarker {
            height: waveItem.height
            visible: currentLoop.active
            samplePosition: currentLoop.loopIn
            sampleLength: currentLoop.loopOut - currentLoop.loopIn
            color: Qt.rgba(currentLoop.color.r, currentLoop.color.g, currentLoop.color.b, 0.25)
        }
        CueMarker {
            height: waveItem.height
            visible: currentLoop.active || currentLoop.pending
            samplePosition: currentLoop.loopIn
            color: currentLoop.color
        }
        CueMarker {
            height: waveItem.height
            visible: currentLoop.active
            samplePosition: currentLoop.loopOut
            color: currentLoop.color
        }
        CueMarker {
            height: waveItem.height
            samplePosition: cueValue.value
            color: look.cue
        }
        // The hot cues: a line in the cue's colour with a flag at its top.
        Repeater {
            model: 8
            CueMarker {
                height: waveItem.height
                visible: cue.exists
                samplePosition: cue.position
                color: cue.color
                HotCue { id: cue; deck: waveform.deck; number: index + 1; deckColor: waveform.deckColor }
            }
        }
        Repeater {
            model: 8
            CueMarker {
                width: 8
                height: 8
                itemAchor: WaveFormSubItem.Left
                visible: cue.exists
                samplePosition: cue.position
                color: cue.color
                HotCue { id: cue; deck: waveform.deck; number: index + 1; deckColor: waveform.deckColor }
            }
        }
    }
    // The play head.
    Rectangle {
        anchors.horizontalCenter: parent.horizontalCenter
        width: 2
        height: parent.height
        color: waveform.deckColor
    }
    Text {
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.margins: 3
        text: waveform.deck
        color: waveform.deckColor
        font.family: look.fontFamily
        font.pixelSize: look.smallSize
        font.bold: true
    }
    ZoomMarker {
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 3
        color: look.text
        seconds: waveform.secondsVisible
    }
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.NoButton
        onWheel: {
            var t = zoomValue.translator
            if (!t)
                return
            // Up zooms in: fewer seconds.
            if (wheel.angleDelta.y > 0)
                zoomValue.setValue(zoomValue.value - 0.05)
            else
                zoomValue.setValue(zoomValue.value + 0.05)
        }
    }
}
