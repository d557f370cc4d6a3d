import QtQuick 2.0

// The loaded track's title and description.
Column {
    id: trackInfo

    property int deck: 1
    readonly property var trackName: Vantor.getProperty("/Engine/Deck" + deck + "/Track/TrackName")
    readonly property var songLoaded: Vantor.getProperty("/Engine/Deck" + deck + "/Track/SongLoaded")
    readonly property bool loaded: songLoaded && songLoaded.translator ? songLoaded.translator.state === true : false

    objectName: "trackInfo" + deck
    spacing: 2

    TrackInfoText {
        width: parent.width
        text: trackInfo.loaded && trackInfo.trackName && trackInfo.trackName.translator
              && trackInfo.trackName.translator.string ? trackInfo.trackName.translator.string : ""
    }
    Description {
        width: parent.width
        deck: trackInfo.deck
    }
}
