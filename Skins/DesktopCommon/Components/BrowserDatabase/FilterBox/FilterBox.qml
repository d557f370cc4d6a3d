import QtQuick 2.5
import ulvoQuick 1.0
import "../../../Scheme"
import "../../../Items/Primitives"
import "../../../Items/ScrollBar"

// One filter box: the distinct values of a column of the shown collection
// ("All" first). A click keeps only the tracks with that value, Ctrl+click
// adds or removes values; Up and Down step while the box has the keys.
FocusScope {
    id: box

    property string title
    property string focusArea
    property var model: null
    property var selection: null
    property int changes: 0

    signal activated()

    function select(row, toggle) {
        if (!model || !selection)
            return
        selection.select(model.index(row, 0), toggle ? (0x0008 | 0x0020) : (0x0001 | 0x0002 | 0x0020))
        selection.setCurrentIndex(model.index(row, 0), 0)
        list.currentIndex = row
    }

    Connections {
        target: box.selection
        ignoreUnknownSignals: true
        function onSelectionChanged() { box.changes += 1 }
    }

    Label {
        id: heading
        x: 6
        height: 20
        text: box.title
        font.pixelSize: AItems.fontSizeSmall
        font.bold: true
        font.capitalization: Font.AllUppercase
        color: box.activeFocus ? AItems.accent : AItems.textDim
    }
    ListView {
        id: list
        objectName: "filterList"
        anchors.top: heading.bottom
        width: parent.width
        height: parent.height - heading.height
        clip: true
        focus: true
        boundsBehavior: Flickable.StopAtBounds
        model: box.model
        delegate: Rectangle {
            readonly property bool picked: box.changes >= 0 && box.selection !== null && box.model !== null
                                           && box.selection.isSelected(box.model.index(index, 0))
            width: list.width
            height: AItems.rowHeight - 2
            color: picked ? Qt.rgba(AItems.accent.r, AItems.accent.g, AItems.accent.b, 0.3)
                          : (index === list.currentIndex && list.activeFocus ? Qt.rgba(1, 1, 1, 0.08) : "transparent")
            Label {
                x: 8
                width: parent.width - 12
                height: parent.height
                text: display
                color: parent.picked ? AItems.accent : AItems.text
            }
            MouseArea {
                anchors.fill: parent
                onClicked: {
                    box.forceActiveFocus()
                    box.activated()
                    box.select(index, (mouse.modifiers & Qt.ControlModifier) !== 0)
                }
            }
        }
        Keys.onUpPressed: box.select(Math.max(0, currentIndex - 1), false)
        Keys.onDownPressed: box.select(Math.min(count - 1, currentIndex + 1), false)
    }
    ScrollBar {
        id: bar
        delegate: list
        anchors.right: parent.right
        anchors.top: list.top
        anchors.bottom: list.bottom
        width: 6
    }
    FocusFrame {
        shown: box.activeFocus
        radius: 0
    }
}
