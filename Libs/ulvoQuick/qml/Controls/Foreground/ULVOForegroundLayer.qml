import QtQuick 2.15
import ulvoQuick 1.0

// A full-size layer under a menu: catches the input outside it and closes the menu.
FocusScope {
    id: layerRoot

    property bool modal: false
    property real foregroundZ: z

    signal resized()
    signal close()
    signal closeWithReason(string reason)
    signal delayedClose()

    anchors.fill: parent
    focus: true
    onWidthChanged: resized()
    onHeightChanged: resized()
    Keys.onEscapePressed: closeWithReason("onEscapePressed")

    ULVOMouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        hoverEnabled: true
        onPressed: {
            mouse.accepted = layerRoot.modal || mouse.button !== Qt.RightButton
            if (!layerRoot.modal)
                layerRoot.close()
        }
        onWheel: wheel.accepted = true
    }
}
