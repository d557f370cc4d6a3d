import QtQuick 2.0

// The artist line under the title.
TrackInfoText {
    property int deck: 1
    readonly property var artist: Vantor.getProperty("/Engine/Deck" + deck + "/Track/ArtistName")

    font.pixelSize: 11
    text: artist && artist.translator && artist.translator.string ? artist.translator.string : ""
}
