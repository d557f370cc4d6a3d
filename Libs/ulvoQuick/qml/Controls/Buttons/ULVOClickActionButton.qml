import QtQuick 2.15

// Sets the chosen property's state on click.
ULVOButton {
    acceptedButtons: Qt.LeftButton
    onClicked: {
        var p = selectPropertyFromMouseEvent(mouse)
        if (p && p.translator)
            p.translator.state = true
    }
}
