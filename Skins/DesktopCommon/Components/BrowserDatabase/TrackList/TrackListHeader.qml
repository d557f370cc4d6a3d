import QtQuick 2.5
import ulvoQuick 1.0
import "../../../Scheme"
import "../../../Items/ColoredImage"
import "../../../Items/Primitives"
import "../../../Items/Tooltip"

// The track list's header: one title per shown column at the column's
// place. A click sorts by the column (again: the other way round; with
// Shift the column is added to the sorting); the sorted columns show an
// arrow, the first in the accent colour. The right edge of a title drags
// the column's width; a right click opens the column menu.
ULVOColumnViewColumnHeader {
    id: header

    property ULVOColumnView view: null
    property var sorting: []
    property color textColor: AItems.text
    property color sortedColor: AItems.accent
    property color gridColor: AItems.border

    signal sortRequested(string role, bool append)
    signal menuRequested(real x, real y)

    function sortIndexOf(role) {
        for (var i = 0; i < sorting.length; ++i)
            if (sorting[i].role === role)
                return i
        return -1
    }

    height: 24
    width: view ? view.width : 0

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.RightButton
        onClicked: header.menuRequested(mouse.x, mouse.y)
    }
    Repeater {
        model: header.view ? header.view.columns : []
        delegate: Item {
            id: headerCell
            readonly property var column: modelData
            readonly property int sortIndex: header.sortIndexOf(column.role)
            readonly property bool sorted: sortIndex >= 0

            objectName: "header_" + column.role
            visible: column.visible
            x: column.xPosition - (header.view ? header.view.contentX : 0)
            width: column.width
            height: header.height

            Rectangle {
                anchors.fill: parent
                color: titleArea.containsMouse ? Qt.rgba(1, 1, 1, 0.06) : "transparent"
            }
            Label {
                anchors.left: parent.left
                anchors.right: arrow.visible ? arrow.left : parent.right
                anchors.leftMargin: 6
                anchors.rightMargin: 4
                height: parent.height
                text: headerCell.column.title
                color: headerCell.sorted && headerCell.sortIndex === 0 ? header.sortedColor : header.textColor
                font.pixelSize: AItems.fontSizeSmall
                font.bold: true
                font.capitalization: Font.AllUppercase
                horizontalAlignment: headerCell.column.horizontalAlignment === Qt.AlignRight ? Text.AlignRight : Text.AlignLeft
            }
            ColoredImage {
                id: arrow
                visible: headerCell.sorted
                anchors.right: parent.right
                anchors.rightMargin: 6
                anchors.verticalCenter: parent.verticalCenter
                width: 10
                height: 10
                source: headerCell.sorted && header.sorting[headerCell.sortIndex].order === Qt.DescendingOrder ? "sortDown" : "sortUp"
                color: headerCell.sortIndex === 0 ? header.sortedColor : header.textColor
            }
            MouseArea {
                id: titleArea
                anchors.fill: parent
                anchors.rightMargin: 4
                hoverEnabled: true
                acceptedButtons: Qt.LeftButton | Qt.RightButton
                enabled: headerCell.column.sortable
                onClicked: {
                    if (mouse.button === Qt.RightButton)
                        header.menuRequested(headerCell.x + mouse.x, mouse.y)
                    else
                        header.sortRequested(headerCell.column.role, (mouse.modifiers & Qt.ShiftModifier) !== 0)
                }
            }
            Tooltip {
                title: headerCell.column.title.length > 0 ? headerCell.column.title : qsTr("Analysed")
                text: qsTr("Click to sort by this column, again to reverse; Shift+click adds it to the sorting. Drag the edge to resize.")
            }
            Rectangle {
                anchors.right: parent.right
                width: 1
                height: parent.height - 8
                anchors.verticalCenter: parent.verticalCenter
                color: header.gridColor
            }
            MouseArea {
                id: grip
                property real startX: 0
                property real startWidth: 0

                anchors.right: parent.right
                anchors.rightMargin: -3
                width: 7
                height: parent.height
                cursorShape: Qt.SizeHorCursor
                onPressed: {
                    startX = mapToItem(header, mouse.x, 0).x
                    startWidth = headerCell.column.width
                    header.resizingColumn = true
                }
                onPositionChanged: if (pressed) headerCell.column.width = startWidth + mapToItem(header, mouse.x, 0).x - startX
                onReleased: header.resizingColumn = false
                onCanceled: header.resizingColumn = false
                onDoubleClicked: headerCell.column.resetWidth()
            }
        }
    }
    Separator {
        anchors.bottom: parent.bottom
        width: parent.width
        color: header.gridColor
    }
}
