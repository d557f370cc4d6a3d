import QtQuick 2.5
import "../Primitives"

// A line between groups of entries of a ContextMenu.
Item {
    width: parent ? parent.width : 100
    height: 7
    Separator {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.margins: 4
    }
}
