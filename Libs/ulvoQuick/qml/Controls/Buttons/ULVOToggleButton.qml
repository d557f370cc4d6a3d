import QtQuick 2.15

// Inverts the chosen property's state on press or on click.
ULVOButton {
    property bool toggleOnPressed: false

    acceptedButtons: Qt.LeftButton

    function toggleSelected(mouse) {
        var p = selectPropertyFromMouseEvent(mouse)
        if (p && p.translator)
            p.translator.state = !p.translator.state
    }
    onPressed: if (toggleOnPressed) toggleSelected(mouse)
    onClicked: if (!toggleOnPressed) toggleSelected(mouse)
}
