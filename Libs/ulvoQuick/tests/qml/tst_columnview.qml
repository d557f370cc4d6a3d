import QtQuick 2.15
import QtQml.Models 2.15
import QtTest 1.2
import TestModels 1.0
import ulvoQuick 1.0

// The column view's columns, column model and QML interface over TestListModel.
TestCase {
    name: "ulvoQuickColumnView"
    width: 300
    height: 200

    Component { id: columnComponent; ULVOColumnViewColumn {} }
    Component { id: columnModelComponent; ULVOColumnViewColumnModel {} }
    Component { id: cellComponent; ULVOColumnViewCell {} }
    Component { id: rowComponent; ULVOColumnViewRow {} }
    Component {
        id: viewComponent
        Item {
            width: 300; height: 200
            property alias view: view
            property alias model: model
            property alias selection: selection
            TestListModel { id: model; roles: ["title", "artist"]; rows: 50 }
            ItemSelectionModel { id: selection; model: model }
            // The selection model has its model first, so that the view can make row 0 current.
            Component.onCompleted: view.model = model
            ULVOColumnView {
                id: view
                anchors.fill: parent
                selectionModel: selection
                rowHeight: 20
                rowDelegate: rowComponent
                columns: [
                    ULVOColumnViewColumn { title: "K"; role: "title"; width: 100; delegate: cellComponent },
                    ULVOColumnViewColumn { title: "L"; role: "artist"; width: 100; delegate: cellComponent },
                    ULVOColumnViewColumn { title: "M"; role: "title"; width: 100; delegate: cellComponent }
                ]
            }
        }
    }

    function test_widthsAreClamped_data() {
        return [
            { tag: "below the minimum", widths: [20], expected: 50, reset: 50 },
            { tag: "above the maximum", widths: [5000], expected: 1000, reset: 1000 },
            { tag: "the first width is the default", widths: [120, 200], expected: 200, reset: 120 },
        ]
    }

    function test_widthsAreClamped(data) {
        var column = createTemporaryObject(columnComponent, null)
        for (var i = 0; i < data.widths.length; ++i)
            column.width = data.widths[i]
        compare(column.width, data.expected)
        column.resetWidth()
        compare(column.width, data.reset)
    }

    function test_aColumnWithoutWidthResetsToItsMinimum() {
        var column = createTemporaryObject(columnComponent, null, { minimumWidth: 80 })
        column.resetWidth()
        compare(column.width, 80)
        column.width = 300
        column.resetWidth()
        compare(column.width, 80)
    }

    function test_aMinimumAboveTheMaximumWins() {
        var column = createTemporaryObject(columnComponent, null, { minimumWidth: 300, maximumWidth: 200 })
        column.width = 250
        compare(column.width, 300)
    }

    function test_columnModelRolesAndSearch() {
        var k = createTemporaryObject(columnComponent, null, { role: "title", title: "Title", index: 2 })
        var l = createTemporaryObject(columnComponent, null, { role: "artist", title: "Artist", index: 0, searchable: false })
        var m = createTemporaryObject(columnComponent, null, { role: "bpm", title: "BPM", index: 1, visible: false })
        var model = createTemporaryObject(columnModelComponent, null)
        model.columns = [k, l, m]
        compare(model.rowCount(), 3)
        // Sorted by display index.
        compare(model.data(model.index(0, 0), 257), "artist")
        compare(model.data(model.index(1, 0), 258), "BPM")
        compare(model.data(model.index(1, 0), 260), false)
        compare(model.data(model.index(2, 0), 259), false)
        compare(model.data(model.index(3, 0), 257), undefined)
        compare(model.data(model.index(0, 0), 261), undefined)

        var changes = []
        model.columnSearchChanged.connect(function(role, search) { changes.push(role + "=" + search) })
        verify(model.setData(model.index(2, 0), true, 259))
        verify(k.search)
        compare(changes, ["title=true"])
        verify(model.setData(model.index(1, 0), true, 260), "the visible role reports success")
        verify(!m.visible, "and changes nothing")
        verify(!model.setData(model.index(7, 0), true, 259))

        k.index = -1
        compare(model.data(model.index(0, 0), 257), "title", "a new display index re-sorts")
    }

    function test_columnModelWithSearchableColumnsOnly() {
        var k = createTemporaryObject(columnComponent, null, { role: "title", index: 0 })
        var l = createTemporaryObject(columnComponent, null, { role: "artist", index: 1, searchable: false })
        var model = createTemporaryObject(columnModelComponent, null, { showSearchableOnly: true })
        model.columns = [k, l]
        compare(model.rowCount(), 1)
        l.searchable = true
        compare(model.rowCount(), 2, "a column that becomes searchable is listed")
    }

    // Views are made without a parent: the test case item itself is not
    // visible, and an invisible view makes its rows only once it is shown.
    function test_columnModelOverAViewsColumns() {
        var item = createTemporaryObject(viewComponent, null)
        var model = createTemporaryObject(columnModelComponent, null)
        model.columns = item.view.columns
        compare(model.rowCount(), 3)
        compare(model.data(model.index(1, 0), 258), "L")
    }

    function test_theViewOverAListModel() {
        var item = createTemporaryObject(viewComponent, null)
        var view = item.view
        compare(view.rowCount, 50)
        compare(view.columnCount, 3)
        compare(view.currentRowIndex, 0)
        var data = view.getRowDataForRowAtMousePosition(10, 30)
        compare(data.title, "title 1")
        compare(data.artist, "artist 1")
        compare(view.getRowDataForRowAtMousePosition(10, 1000), undefined)

        view.currentRowIndex = 7
        compare(item.selection.currentIndex.row, 7)
        view.currentRowIndex = 500
        compare(view.currentRowIndex, 49, "clamped to the last row")
        item.model.remove(0, 10)
        compare(view.rowCount, 40)
    }

    function test_insertColumnRebuildsTheRows() {
        var item = createTemporaryObject(viewComponent, null)
        var view = item.view
        var n = createTemporaryObject(columnComponent, null, { title: "N", role: "artist", width: 60, delegate: cellComponent })
        view.insertColumn(1, n)
        compare(view.columnCount, 4)
        var titles = []
        var indexes = []
        for (var i = 0; i < view.columns.length; ++i) {
            titles.push(view.columns[i].title)
            indexes.push(view.columns[i].index)
        }
        compare(titles, ["K", "N", "L", "M"])
        compare(indexes, [0, 1, 2, 3])
        view.updateVisibleColumnIndices()
        compare(view.columns[2].xPosition, 160)
    }
}
