import QtQuick 2.0
import Vantor 1.0
import ".."
import "../../../../Scheme"

// The deck's scrolling waveform (`WaveFormItem`): the three bands around the
// play head, fixed in the middle, with the beat grid (bars stronger), the
// cue and the active loop. It scrolls on the render thread from the deck's
// position records ("/Private/Deck%1/SamplePosition"); the wheel zooms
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
    StateValue { id: loopInValue; path: waveform.at("Track/CurrentLoopInPosition") }
    StateValue { id: loopOutValue; path: waveform.at("Track/CurrentLoopOutPosition") }
    StateValue { id: loopActive; path: waveform.at("Track/LoopEnableState") }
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

        LoopMarker {
            height: waveItem.height
            visible: loopActive.state && loopOutValue.value > loopInValue.value
            samplePosition: loopInValue.value
            sampleLength: loopOutValue.value - loopInValue.value
            color: Qt.rgba(look.loop.r, look.loop.g, look.loop.b, 0.3)
        }
        CueMarker {
            height: waveItem.height
            samplePosition: cueValue.value
            color: look.cue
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
