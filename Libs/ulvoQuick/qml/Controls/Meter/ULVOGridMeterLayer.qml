import QtQuick 2.15

// Grid lines over a meter, closer together near the top.
Item {
    id: layerRoot

    property var content: null
    property int count: 6

    anchors.fill: parent
    Repeater {
        model: layerRoot.count
        Loader {
            sourceComponent: layerRoot.content
            width: layerRoot.width
            height: 1
            y: 1 + Math.pow(lineIndex / layerRoot.count, 2) * layerRoot.height
            readonly property int lineIndex: index
        }
    }
}
