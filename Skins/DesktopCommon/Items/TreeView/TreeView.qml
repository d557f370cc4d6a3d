import QtQuick 2.5
import ulvoQuick 1.0
import "../../Scheme"

// A tree of a list model (the plug-in's tree view) with the skin's rows and
// keys: Up and Down move the current row, Right opens it, Left closes it or
// goes to its parent, Return and a click choose it (`activated`); a right
// click asks for its menu (`menuRequested`). `titleFor`, `countFor` and
// `iconFor` read a row's data map; files or tracks dragged over a row
// outline it and a drop there is reported (`dropped`).
ULVOTreeView {
    id: treeView

    property bool showCurrent: true
    property var titleFor: function(data) { return data.display !== undefined ? String(data.display) : "" }
    property var countFor: function(data) { return "" }
    property var iconFor: function(data, level, hasChildren) { return "" }
    // Whether a drag may drop on the row: a function of the row data and the
    // drop event; none accepts nothing.
    property var acceptsDrop: null
    // The MIME texts a row dragged away carries (a map from type to text);
    // none: rows are not dragged.
    property var dragDataFor: null
    readonly property real contentRowsHeight: rowCount * itemHeight

    signal activated(int index)
    signal menuRequested(int index, Item row, real x, real y)
    // `place`: 0 above the row, 1 onto it, 2 below it.
    signal dropped(int index, var event, int place)

    itemHeight: AItems.rowHeight
    rootItemHeight: AItems.rowHeight
    clip: true

    // A press on a row: it becomes current; the left button chooses it.
    function pressRow(index, mouse, row) {
        forceActiveFocus()
        currentIndex = index
        if (mouse.button === Qt.RightButton)
            menuRequested(index, row, mouse.x, mouse.y)
        else
            activated(index)
    }
    function rowData(index) {
        var map = {}
        var names = ["id", "display", "devicePath", "trackCount", "uniqueId", "typeRole", "isFolder", "order"]
        for (var i = 0; i < names.length; ++i)
            map[names[i]] = data(index, names[i])
        return map
    }

    Keys.onPressed: {
        switch (event.key) {
        case Qt.Key_Up:
            decrementCurrentIndex()
            positionViewAtIndex(currentIndex)
            break
        case Qt.Key_Down:
            incrementCurrentIndex()
            positionViewAtIndex(currentIndex)
            break
        case Qt.Key_Right:
            openItemAt(currentIndex)
            break
        case Qt.Key_Left:
            if (!closeItemAt(currentIndex)) {
                var up = parentIndex(currentIndex)
                if (up >= 0)
                    currentIndex = up
            }
            break
        case Qt.Key_Return:
        case Qt.Key_Enter:
            activated(currentIndex)
            break
        default:
            return
        }
        event.accepted = true
    }

    delegate: Component {
        TreeViewRow {
            id: treeRow
            tree: treeView
            rowIndex: ItemIndex
            level: ItemLevel
            isRoot: !treeView.hideRoot && ItemLevel === 0
            hasChildren: ItemHasChildren
            expanded: ItemIsExpanded
            // The roles a model may lack read as undefined (typeof never fails).
            readonly property var rowData: ({
                display: typeof display !== "undefined" ? display : "",
                trackCount: typeof trackCount !== "undefined" ? trackCount : undefined,
                isFolder: typeof isFolder !== "undefined" ? isFolder : false,
                typeRole: typeof typeRole !== "undefined" ? typeRole : undefined,
                devicePath: typeof devicePath !== "undefined" ? devicePath : ""
            })
            title: treeView.titleFor(rowData)
            count: treeView.countFor(rowData)
            icon: treeView.iconFor(rowData, ItemLevel, ItemHasChildren)
            dragEnabled: treeView.dragDataFor !== null && (treeView.hideRoot || ItemLevel > 0)

            function placeAt(y) {
                return y < height / 4 ? 0 : (y > height * 3 / 4 ? 2 : 1)
            }

            ULVODropZone {
                anchors.fill: parent
                function judge(event) {
                    var place = treeRow.placeAt(event.y)
                    var ok = treeView.acceptsDrop ? treeView.acceptsDrop(treeRow.rowIndex, event, place) : false
                    event.accepted = ok
                    if (ok)
                        event.acceptProposedAction()
                    treeRow.dropTarget = ok
                    treeRow.dropPlace = ok ? place : -1
                }
                onDragEnter: judge(event)
                onDragMove: judge(event)
                onDragLeave: {
                    treeRow.dropTarget = false
                    treeRow.dropPlace = -1
                }
                onDrop: {
                    var place = treeRow.dropPlace
                    treeRow.dropTarget = false
                    treeRow.dropPlace = -1
                    if (place < 0)
                        return
                    event.acceptProposedAction()
                    treeView.dropped(treeRow.rowIndex, event, place)
                }
            }
        }
    }
}
