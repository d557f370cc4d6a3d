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

    Loader { id: loader; anchors.fill: parent; sourceComponent: layerRoot.content; visible: false }
    Rectangle {
        id: mask
        anchors.fill: parent
        visible: false
        gradient: Gradient {
            GradientStop { position: 0; color: "transparent" }
            GradientStop { position: Math.max(0, Math.min(1, 1 - layerRoot.volume)) - 0.0001; color: "transparent" }
            GradientStop { position: Math.max(0, Math.min(1, 1 - layerRoot.volume)); color: "white" }
            GradientStop { position: 1; color: "white" }
        }
    }
    OpacityMask { anchors.fill: parent; source: loader; maskSource: mask }
}
