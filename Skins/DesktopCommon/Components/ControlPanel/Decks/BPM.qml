import QtQuick 2.0
import "../../../Scheme"

// The deck's tempo as it plays ("CurrentBPM"), two decimals, the largest
// number on the deck; "-.--" without a track.
Base {
    id: bpm

    readonly property bool loaded: songLoaded.state
    readonly property real tempo: current.unnormalized
    readonly property string text: loaded && tempo > 0 ? tempo.toFixed(2) : "-.--"

    objectName: "bpm" + deck
    implicitWidth: label.implicitWidth
    implicitHeight: label.implicitHeight

    StateValue { id: current; path: bpm.at("CurrentBPM") }
    StateValue { id: songLoaded; path: bpm.at("Track/SongLoaded") }
    ATrackDeck { id: look }

    Text {
        id: label
        anchors.right: parent.right
        text: bpm.text
        color: look.number
        font.family: look.fontFamily
        font.pixelSize: look.numberSize
        font.bold: true
    }
}
