import QtQuick 2.0
import "../../../Scheme"

// The beat keeper's place in the bar: four marks, the current beat
// ("BeatNumber", 0 to 3) lit, and the bar ("Track/BarsElapsed", counted as
// the waveform's bar numbers are: bar 1 holds the cue, the bar before it is
// -1) with the beat in it. Before the track's grid is known there is none.
Base {
    id: keeper

    readonly property int beat: beatValue.exists ? beatValue.unnormalized : -1
    readonly property int bars: barsValue.unnormalized
    readonly property string text: songLoaded.state && beat >= 0 ? bars + "." + (beat + 1) : "-.-"

    objectName: "beatKeeper" + deck
    implicitWidth: row.implicitWidth
    implicitHeight: 14

    StateValue { id: beatValue; path: keeper.at("BeatNumber") }
    StateValue { id: barsValue; path: keeper.at("Track/BarsElapsed") }
    StateValue { id: songLoaded; path: keeper.at("Track/SongLoaded") }
    ATrackDeck { id: look }

    Row {
        id: row
        spacing: 3
        anchors.verticalCenter: parent.verticalCenter
        Repeater {
            model: 4
            Rectangle {
                objectName: "beatMark" + keeper.deck + "_" + index
                width: 10
                height: 8
                anchors.verticalCenter: parent.verticalCenter
                color: index === keeper.beat ? (index === 0 ? look.warning : keeper.deckColor) : look.track
            }
        }
        Text {
            text: qsTr("bar") + " " + keeper.text
            color: look.text
            font.family: look.fontFamily
            font.pixelSize: look.smallSize
        }
    }
}
