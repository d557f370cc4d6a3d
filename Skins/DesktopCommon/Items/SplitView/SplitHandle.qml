import QtQuick 2.5
import "../../Scheme"
import "../Tooltip"

// The grip between two panes: dragging it sets `size` (the width, or with
// `vertical` the height, of the pane it belongs to) within its limits; a
// double click returns to `defaultSize`.
Item {
    id: handle

    property bool vertical: false
    property real size: 200
    property real minimum: 80
    property real maximum: 800
    property real defaultSize: 200
    // +1 when the pane grows as the grip moves right or down, -1 otherwise.
    property int direction: 1
    property string tooltip: qsTr("Drag to resize, double-click to reset.")

    implicitWidth: vertical ? 10 : 5
    implicitHeight: vertical ? 5 : 10

    Rectangle {
        anchors.centerIn: parent
        width: handle.vertical ? parent.width : 1
        height: handle.vertical ? 1 : parent.height
        color: area.containsMouse || area.pressed ? AItems.accent : AItems.border
    }
    MouseArea {
        id: area
        property real startPosition: 0
        property real startSize: 0

        anchors.fill: parent
        hoverEnabled: true
        cursorShape: handle.vertical ? Qt.SizeVerCursor : Qt.SizeHorCursor
        onPressed: {
            var p = mapToItem(null, mouse.x, mouse.y)
            startPosition = handle.vertical ? p.y : p.x
            startSize = handle.size
        }
        onPositionChanged: {
            if (!pressed)
                return
            var p = mapToItem(null, mouse.x, mouse.y)
            var delta = (handle.vertical ? p.y : p.x) - startPosition
            handle.size = Math.max(handle.minimum, Math.min(handle.maximum, startSize + handle.direction * delta))
        }
        onDoubleClicked: handle.size = handle.defaultSize
    }
    Tooltip {
        title: qsTr("Resize")
        text: handle.tooltip
    }
}
