import QtQuick 2.15
import ulvoQuick 1.0

// The root of a menu's content: hidden until shown, absorbs its mouse input.
FocusScope {
    id: content

    property bool filterMouseEvents: true
    property real scaleFactor: 1.0

    signal close()
    signal closeWithReason(string reason)
    signal delayedClose()
    signal aboutToClose(string reason)

    opacity: 0
    transform: Scale { xScale: content.scaleFactor; yScale: content.scaleFactor }
    onClose: if (parent && parent.close) parent.close()
    onCloseWithReason: if (parent && parent.closeWithReason) parent.closeWithReason(reason)
    onDelayedClose: if (parent && parent.delayedClose) parent.delayedClose()
    Component.onCompleted: forceActiveFocus()

    ULVOMouseArea {
        anchors.fill: parent
        enabled: content.filterMouseEvents
        acceptedButtons: Qt.AllButtons
        hoverEnabled: true
        z: -1
        onPressed: { mouse.accepted = true; if (mouse.button !== Qt.RightButton) content.forceActiveFocus() }
        onWheel: wheel.accepted = true
    }
}
