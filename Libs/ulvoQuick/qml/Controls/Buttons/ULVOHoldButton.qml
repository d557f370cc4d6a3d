import QtQuick 2.15

// Holds the chosen property's state while pressed.
ULVOButton {
    acceptedButtons: Qt.LeftButton
    onPressed: {
        var p = selectPropertyFromMouseEvent(mouse)
        if (p && p.translator)
            p.translator.state = true
    }
    onReleased: {
        var p = internal.pressedProp
        if (p && p.translator)
            p.translator.state = false
    }
}
