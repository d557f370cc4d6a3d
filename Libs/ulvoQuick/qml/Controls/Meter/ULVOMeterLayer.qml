import QtQuick 2.15
import ulvoQuick 1.0

// The meter's content, shown from the bottom up to the volume.
Item {
    id: layerRoot

    property var content: null
    property alias item: loader.item
    readonly property Item meter: parent
    readonly property real volume: meter && meter.volume !== undefined ? meter.volume : 0

    anchors.fill: parent

    // A clip as high as the volume, at the bottom, over the content laid out
    // on the whole meter.
    Item {
        id: shown
        anchors.bottom: parent.bottom
        width: parent.width
        height: Math.max(0, Math.min(1, layerRoot.volume)) * parent.height
        clip: true
        Loader {
            id: loader
            width: layerRoot.width
            height: layerRoot.height
            y: shown.height - layerRoot.height
            sourceComponent: layerRoot.content
        }
    }
}
