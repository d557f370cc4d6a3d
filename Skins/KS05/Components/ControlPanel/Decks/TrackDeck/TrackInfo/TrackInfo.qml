import QtQuick 2.5

// The loaded track's title ("Track/SongName", the file name when it has no
// title) and artist; a double click on the title edits it.
Column {
    id: trackInfo

    property int deck: 1
    readonly property string trackPath: "/Engine/Deck" + deck + "/Track/"
    readonly property var songName: Vantor.getProperty(trackPath + "SongName")
    readonly property var fileName: Vantor.getProperty(trackPath + "FileName")
    readonly property var songLoaded: Vantor.getProperty(trackPath + "SongLoaded")
    readonly property bool loaded: songLoaded && songLoaded.translator ? songLoaded.translator.state === true : false
    readonly property string title: !loaded ? "" : (songName && songName.translator && songName.translator.string
                                                    ? songName.translator.string
                                                    : (fileName && fileName.translator ? fileName.translator.string : ""))

    objectName: "trackInfo" + deck
    spacing: 2

    Item {
        width: parent.width
        height: titleText.implicitHeight
        TrackInfoText {
            id: titleText
            objectName: "trackTitle" + trackInfo.deck
            width: parent.width
            visible: !editor.visible
            text: trackInfo.loaded ? trackInfo.title : qsTr("No track loaded")
            opacity: trackInfo.loaded ? 1 : 0.5
            MouseArea {
                anchors.fill: parent
                enabled: trackInfo.loaded
                onDoubleClicked: {
                    editor.visible = true
                    editor.forceActiveFocus()
                    editor.selectAll()
                }
            }
        }
        TrackInfoTextInput {
            id: editor
            width: parent.width
            visible: false
            path: trackInfo.trackPath + "SongName"
            font.pixelSize: titleText.font.pixelSize
            onEditingFinished: visible = false
            Keys.onEscapePressed: visible = false
        }
    }
    Description {
        width: parent.width
        deck: trackInfo.deck
        visible: trackInfo.loaded
    }
}
