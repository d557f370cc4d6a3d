import QtQuick 2.5
import "../../Scheme"
import "../Buttons"
import "../ColoredImage"

// The search field: a magnifier, the text and a clear button. Every edit is
// reported at once (`edited`), so a list can follow the typing; Escape and
// the clear button empty it.
TextField {
    id: search

    signal edited(string text)
    signal cleared()

    leftPadding: 26
    rightPadding: clearButton.visible ? 26 : 6

    function clear() {
        if (input.text.length > 0)
            input.text = ""
        cleared()
    }

    onEscaped: clear()
    Connections {
        target: search.input
        function onTextChanged() { search.edited(search.input.text) }
    }

    ColoredImage {
        x: 7
        anchors.verticalCenter: parent.verticalCenter
        width: 14
        height: 14
        source: "search"
        color: search.input.activeFocus ? AItems.accent : AItems.textDim
    }
    IconButton {
        id: clearButton
        anchors.right: parent.right
        anchors.rightMargin: 2
        anchors.verticalCenter: parent.verticalCenter
        height: parent.height - 4
        visible: search.input.text.length > 0
        icon: "close"
        iconSize: 12
        tooltipTitle: qsTr("Clear Search")
        tooltip: qsTr("Shows the whole list again.")
        shortcut: "Esc"
        activeFocusOnTab: false
        onClicked: search.clear()
    }
}
