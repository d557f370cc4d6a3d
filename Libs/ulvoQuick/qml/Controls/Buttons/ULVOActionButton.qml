import QtQuick 2.15

// Sets the chosen property's state on press.
ULVOButton {
    acceptedButtons: Qt.LeftButton
    onPressed: {
        var p = selectPropertyFromMouseEvent(mouse)
        if (p && p.translator)
            p.translator.state = true
    }
}
