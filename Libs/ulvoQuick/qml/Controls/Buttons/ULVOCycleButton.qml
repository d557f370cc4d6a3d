import QtQuick 2.15

// Left click steps to the next entry, right click to the previous one, wrapping round.
ULVOButton {
    acceptedButtons: Qt.LeftButton | Qt.RightButton
    onClicked: {
        var p = selectPropertyFromMouseEvent(mouse)
        if (!p || !p.translator)
            return
        var t = p.translator
        var last = t.numEntries - 1
        if (last < 0)
            return
        if (mouse.button === Qt.RightButton)
            t.index = t.index <= 0 ? last : t.index - 1
        else
            t.index = t.index >= last ? 0 : t.index + 1
    }
}
