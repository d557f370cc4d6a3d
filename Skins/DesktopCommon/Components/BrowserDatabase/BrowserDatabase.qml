import QtQuick 2.0
import "../../Scheme"
import "../../../Common/Scripts/States.js" as States

// The library browser's frame: the device view, the collections, the
// filter boxes, the track list and the prepare area, each shown by its
// "/GUI" switch; the area with the control focus ("/Qml/ControlFocus/
// FocusArea") is outlined.
Rectangle {
    id: browser

    property bool loadTrackToFirstDeckOnDoubleClick: false
    property bool hasPrepareArea: true
    readonly property var deviceView: Vantor.getProperty("/GUI/ShowDeviceView")
    readonly property var filterBoxes: Vantor.getProperty("/GUI/ShowFilterBoxes")
    readonly property var prepareArea: Vantor.getProperty("/GUI/ShowPrepareArea")
    readonly property var collections: Vantor.getProperty("/Client/Librarian/Collections")
    readonly property var focusAreaProperty: Vantor.getProperty("/Qml/ControlFocus/FocusArea")
    readonly property string focusArea: focusAreaProperty && focusAreaProperty.translator
                                        && focusAreaProperty.translator.string ? focusAreaProperty.translator.string : ""
    readonly property bool showDevices: States.isOn(deviceView)
    readonly property bool showFilters: States.isOn(filterBoxes)
    readonly property bool showPrepare: hasPrepareArea && States.isOn(prepareArea)


    objectName: "browserDatabase"
    color: look.background

    ABrowserDatabase { id: look }

    Row {
        anchors.fill: parent
        spacing: 1

        Rectangle {
            objectName: "deviceView"
            visible: browser.showDevices
            width: 160
            height: parent.height
            color: look.background
            border.color: browser.focusArea === FocusAreaDevices ? look.separator : "transparent"
        }
        Rectangle {
            objectName: "collections"
            width: 220
            height: parent.height
            color: look.background
            border.color: browser.focusArea === FocusAreaCollections ? look.separator : "transparent"
            Column {
                anchors.fill: parent
                anchors.margins: 6
                Repeater {
                    model: browser.collections && browser.collections.translator
                           && browser.collections.translator.entries ? browser.collections.translator.entries : []
                    Text {
                        text: modelData
                        color: "#d4d5d8"
                        font.pixelSize: 12
                        font.bold: browser.collections.translator.string === modelData
                    }
                }
            }
        }
        Column {
            width: parent.width - 221 - (browser.showDevices ? 161 : 0) - (browser.showPrepare ? 241 : 0)
            height: parent.height
            Row {
                objectName: "filterBoxes"
                visible: browser.showFilters
                width: parent.width
                height: 120
                Repeater {
                    model: [FocusAreaFilterBoxGenre, FocusAreaFilterBoxArtist, FocusAreaFilterBoxAlbum,
                        FocusAreaFilterBoxBPM, FocusAreaFilterBoxKey]
                    Rectangle {
                        width: parent.width / 5
                        height: parent.height
                        color: look.background
                        border.color: browser.focusArea === modelData ? look.separator : look.background
                    }
                }
            }
            Rectangle {
                objectName: "trackList"
                width: parent.width
                height: parent.height - (browser.showFilters ? 120 : 0)
                color: look.background
                border.color: browser.focusArea === FocusAreaTracklist ? look.separator : "transparent"
            }
        }
        Rectangle {
            objectName: "prepareArea"
            visible: browser.showPrepare
            width: 240
            height: parent.height
            color: look.background
            border.color: browser.focusArea === FocusAreaPrepare ? look.separator : "transparent"
        }
    }
}
