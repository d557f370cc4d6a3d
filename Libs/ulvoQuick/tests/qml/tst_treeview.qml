import QtQuick 2.15
import QtTest 1.2
import ulvoQuick 1.0
import ulvoQuickTest 1.0

TestCase {
    name: "ulvoQuickTreeView"
    when: windowShown
    width: 200
    height: 100

    Component {
        id: treeComponent
        TestTreeModel {
            json: '[{"name":"P","children":[{"name":"0"},{"name":"1"},{"name":"2"},{"name":"3"},{"name":"4"}]},' +
                  '{"name":"Q","children":[{"name":"q"}]}]'
        }
    }

    Component {
        id: viewComponent
        ULVOTreeView {
            width: 200
            height: 100
            delegate: Item { property int row: ItemIndex; property string name: display; property int level: ItemLevel }
        }
    }

    function names(view) {
        var list = []
        for (var row = 0; row < view.rowCount; ++row)
            list.push(view.data(row, "display") + ":" + view.level(row))
        return list.join(" ")
    }

    function test_openMoveAndClose() {
        var tree = createTemporaryObject(treeComponent, this)
        var view = createTemporaryObject(viewComponent, this, { model: tree })
        compare(names(view), "P:0 Q:0")
        verify(view.openItemAt(0))
        verify(!view.openItemAt(0))
        compare(names(view), "P:0 0:1 1:1 2:1 3:1 4:1 Q:0")
        var p = tree.find("P")
        verify(tree.move(p, 1, 2, p, 5))
        compare(names(view), "P:0 0:1 3:1 4:1 1:1 2:1 Q:0")
        verify(tree.move(p, 0, 0, tree.find("Q"), 1))
        compare(names(view), "P:0 3:1 4:1 1:1 2:1 Q:0 q:1 0:1")
        verify(view.closeItemAt(0))
        compare(names(view), "P:0 Q:0 q:1 0:1")
        compare(view.getIndex(tree.find("0")), 3)
        tree.resetModel()
        compare(names(view), "P:0 Q:0")
    }

    function test_currentRowAndItsData() {
        var tree = createTemporaryObject(treeComponent, this)
        var view = createTemporaryObject(viewComponent, this, { model: tree })
        compare(view.currentIndex, 0)
        view.incrementCurrentIndex()
        compare(view.currentIndex, 1)
        compare(view.currentItemData.display, "Q")
        view.currentIndex = 99
        compare(view.currentIndex, 1)
        view.decrementCurrentIndex()
        view.decrementCurrentIndex()
        compare(view.currentIndex, 0)
        verify(view.setData(0, "display", "P!"))
        compare(view.currentItemData.display, "P!")
        compare(view.data(0, "nosuchrole"), "P!")
    }
}
