import QtQuick 2.5
import ulvoQuick 1.0
import "../../Scheme"

// A thin scroll bar of a Flickable (`delegate`, the plug-in's scroll bar) in
// the skin's colours: its handle lights up while it is dragged.
ULVOScrollBar {
    id: bar

    property real handleMargin: 2

    Rectangle {
        parent: bar.handleObject
        anchors.fill: parent
        anchors.margins: bar.handleMargin
        radius: 3
        color: bar.dragging ? AItems.accent : AItems.buttonHover
    }
}
