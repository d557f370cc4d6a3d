import QtQuick 2.5
import "../../../Scheme"
import "../../../Items/Primitives"

// The five filter boxes ("/GUI/ShowFilterBoxes") over the track list: genre,
// artist, album, tempo and key of the shown collection. The tracks left are
// those that match a picked value in every box.
Rectangle {
    id: boxes

    readonly property QtObject controller: Vantor.librarianController ? Vantor.librarianController.filterBoxController : null
    readonly property var areas: [FocusAreaFilterBoxGenre, FocusAreaFilterBoxArtist, FocusAreaFilterBoxAlbum,
        FocusAreaFilterBoxBPM, FocusAreaFilterBoxKey]
    readonly property var titles: [qsTr("Genre"), qsTr("Artist"), qsTr("Album"), qsTr("BPM"), qsTr("Key")]

    signal areaActivated(string area)

    function boxFor(area) {
        var i = areas.indexOf(area)
        return i >= 0 ? row.children[i] : null
    }

    objectName: "filterBoxes"
    color: AItems.panel

    Row {
        id: row
        anchors.fill: parent
        anchors.topMargin: 2
        Repeater {
            model: 5
            FilterBox {
                objectName: "filterBox" + index
                width: (boxes.width - 4) / 5
                height: row.height
                title: boxes.titles[index]
                focusArea: boxes.areas[index]
                model: boxes.controller && boxes.controller.filterBoxModels.length > index
                       ? boxes.controller.filterBoxModels[index] : null
                selection: boxes.controller && boxes.controller.filterBoxSelectionModels.length > index
                           ? boxes.controller.filterBoxSelectionModels[index] : null
                onActivated: boxes.areaActivated(focusArea)
            }
        }
    }
    Separator {
        anchors.bottom: parent.bottom
        width: parent.width
    }
}
