import QtQuick 2.15

// A 2-pixel marker across the knob at the value's position.
Item {
    id: layerRoot
    readonly property Item knob: parent
    anchors.fill: parent
    Rectangle {
        width: 2
        height: layerRoot.height
        x: layerRoot.knob ? Math.floor(layerRoot.knob.value * layerRoot.width) : 0
        color: "white"
    }
}
