import QtQuick 2.15
import "../Buttons"

// A button that opens and closes a menu.
ULVOButton {
    id: context

    property ULVOContextOpenModes openModes: ULVOContextOpenModes {}
    property int openMode: openModes.rightButtonClick
    property bool opened: false
    property point pressedPos: Qt.point(0, 0)

    signal menuOpened()
    signal menuClosed(string reason)

    enabled: true
    buttonActive: opened
    acceptedButtons: openMode === openModes.rightButtonClick ? Qt.RightButton : Qt.LeftButton

    function open() {
        if (opened) return
        opened = true
        menuOpened()
    }
    function close(reason) {
        closeTimer.stop()
        if (!opened) return
        opened = false
        menuClosed(reason === undefined ? "" : reason)
    }
    function delayedClose() { closeTimer.restart() }
    function toggle(mouse) {
        pressedPos = Qt.point(mouse.x, mouse.y)
        forceActiveFocus()
        if (opened) close("onToggle")
        else open()
    }
    onClicked: {
        if ((openMode === openModes.leftButtonClick && mouse.button === Qt.LeftButton)
            || (openMode === openModes.rightButtonClick && mouse.button === Qt.RightButton))
            toggle(mouse)
    }
    onDoubleClicked: if (openMode === openModes.leftButtonDoubleClick && mouse.button === Qt.LeftButton) toggle(mouse)
    Component.onDestruction: closeTimer.stop()
    Timer { id: closeTimer; interval: 100; onTriggered: context.close("onDelayedClose") }
}
