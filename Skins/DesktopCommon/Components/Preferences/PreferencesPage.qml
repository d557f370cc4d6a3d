import QtQuick 2.5
import ulvoQuick 1.0
import "../../Scheme"
import "../../Items/ScrollBar"

// One page of the preferences: its entries in a column that scrolls when
// the window is small.
Item {
    id: page

    property string title
    property string icon
    default property alias entries: column.data

    Flickable {
        id: flick
        anchors.fill: parent
        anchors.rightMargin: 12
        contentHeight: column.height + 24
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        Column {
            id: column
            x: 4
            width: flick.width - 8
            spacing: 2
        }
    }
    ScrollBar {
        id: bar
        delegate: flick
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        width: 8
    }
}
