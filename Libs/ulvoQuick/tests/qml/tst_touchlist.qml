import QtQuick 2.15
import QtTest 1.2
import ulvoQuick 1.0

// The touch list driven by touch sequences and the mouse events Qt makes of them.
Item {
    id: scene
    width: 400
    height: 400

    ListModel {
        id: rows
        Component.onCompleted: {
            for (var i = 0; i < 30; ++i)
                append({ "name": "row " + i })
        }
    }

    Component {
        id: action
        ULVOTouchListSwipeAction {
            transitionDurations: 0
            doneTextDuration: 0
        }
    }

    Component {
        id: indicator
        Rectangle { color: "red" }
    }

    Component {
        id: listComponent
        ULVOTouchList {
            width: 400
            height: 400
            rowHeight: 40
            model: rows
            pressDelay: 100
            property bool rightOnly: false
            delegate: ULVOTouchListDelegate {
                swipeLeftAction: rightOnly ? null : action
                swipeRightAction: action
                dragKeys: ["b", "c"]
                dropKeys: ["b", "b", "x"]
                acceptedDropType: ULVOTouchList.Any
            }
        }
    }

    Component {
        id: handleComponent
        ULVOTouchDragHandle { width: 20; height: 20 }
    }

    TestCase {
        id: test
        name: "ulvoQuickTouchList"
        when: windowShown

        SignalSpy { id: holdSpy; signalName: "pressAndHold" }
        SignalSpy { id: clickSpy; signalName: "clicked" }
        SignalSpy { id: dragSpy; signalName: "dragStarted" }
        SignalSpy { id: dropSpy; signalName: "drop" }

        function makeList(properties) {
            var list = createTemporaryObject(listComponent, scene, properties || {})
            verify(list)
            tryVerify(function() { return rowAt(list, 10) !== null })
            return list
        }

        function rowAt(list, y) {
            var kids = list.contentItem.children
            for (var i = 0; i < kids.length; ++i) {
                var r = kids[i]
                if (r.visible && r.dragKeys !== undefined && y >= r.y - list.contentY
                        && y < r.y - list.contentY + r.height)
                    return r
            }
            return null
        }

        // The mouse events Qt makes from a one-finger touch; the calls read
        // like a touch sequence.
        function press(list, x, y) {
            mousePress(list, x, y, Qt.LeftButton)
            return {
                move: function(id, item, mx, my) {
                    return { commit: function() { mouseMove(item, mx, my, -1, Qt.LeftButton) } }
                },
                release: function(id, item, mx, my) {
                    return { commit: function() { mouseRelease(item, mx, my, Qt.LeftButton) } }
                }
            }
        }

        function test_defaultsAndConstants() {
            var list = makeList()
            compare(list.pressDelay, 100)
            compare(list.autoScrollZoneHeight, 100)
            compare(list.neighbourDropThreshold, 10)
            compare(list.itemDragEnabled, false)
            compare(list.containsDrag, false)
            compare(ULVOTouchList.None, 0)
            compare(ULVOTouchList.Inside, 1)
            compare(ULVOTouchList.Above, 2)
            compare(ULVOTouchList.Below, 4)
            compare(ULVOTouchList.Any, 7)
            compare(SwipeActionStatePreCommit, "PRE_COMMIT")
            var fresh = createTemporaryQmlObject("import ulvoQuick 1.0; ULVOTouchList {}", scene)
            compare(fresh.pressDelay, 500)
        }

        function test_dragNeedsHandle() {
            var list = makeList()
            var changes = 0
            list.itemDragEnabledChanged.connect(function() { changes++ })
            ignoreWarning(/Unable to enable drag without drag handle\./)
            list.itemDragEnabled = true
            compare(list.itemDragEnabled, false)
            compare(changes, 0)
            list.dragHandle = createTemporaryObject(handleComponent, scene)
            list.itemDragEnabled = true
            list.itemDragEnabled = true
            compare(list.itemDragEnabled, true)
            compare(changes, 1)
        }

        function test_uncertaintyThreshold_data() {
            return [
                { tag: "3 right keeps", dx: 3, dy: 0, kept: true },
                { tag: "2 right 2 down lets go", dx: 2, dy: 2, kept: false },
                { tag: "1 down keeps", dx: 0, dy: 1, kept: true },
            ]
        }

        function test_uncertaintyThreshold(data) {
            var list = makeList()
            list.pressDelay = 100000
            var row = rowAt(list, 60)
            var t = press(list, 100, 60)
            compare(row.pressed, true)
            t.move(0, list, 100 + data.dx, 60 + data.dy).commit()
            compare(row.pressed, data.kept)
            t.release(0, list, 100 + data.dx, 60 + data.dy).commit()
            compare(row.pressed, false)
        }

        function test_releaseInPlaceClicks() {
            var list = makeList()
            var row = rowAt(list, 60)
            clickSpy.clear()
            clickSpy.target = row
            var t = press(list, 100, 60)
            t.release(0, list, 100, 60).commit()
            compare(clickSpy.count, 1)
            compare(list.currentRowIndex, row.index)
        }

        function test_pressAndHold() {
            var list = makeList()
            var row = rowAt(list, 60)
            holdSpy.clear()
            holdSpy.target = row
            var t = press(list, 100, 60)
            holdSpy.wait(2000)
            compare(holdSpy.count, 1)
            compare(row.pressed, false)
            compare(list.currentRowIndex, row.index)
            t.release(0, list, 100, 60).commit()
        }

        function test_pressAndHoldStartsDragWithHandle() {
            var list = makeList()
            var handle = createTemporaryObject(handleComponent, scene)
            list.dragHandle = handle
            list.itemDragEnabled = true
            var row = rowAt(list, 60)
            holdSpy.clear()
            holdSpy.target = row
            dragSpy.clear()
            dragSpy.target = row
            var t = press(list, 100, 60)
            dragSpy.wait(2000)
            compare(holdSpy.count, 1)
            compare(handle.isDragged, true)
            compare(list.isDragSource, true)
            compare(row.pressed, false)
            t.release(0, list, 100, 60).commit()
            tryCompare(handle, "isDragged", false)
        }

        function test_handleSetBackToNullGivesOnlyPressAndHold() {
            var list = makeList()
            list.dragHandle = createTemporaryObject(handleComponent, scene)
            list.itemDragEnabled = true
            list.dragHandle = null
            compare(list.itemDragEnabled, true)
            var row = rowAt(list, 60)
            holdSpy.clear()
            holdSpy.target = row
            dragSpy.clear()
            dragSpy.target = row
            var t = press(list, 100, 60)
            holdSpy.wait(2000)
            compare(dragSpy.count, 0)
            compare(row.pressed, false)
            t.release(0, list, 100, 60).commit()
        }

        function test_swipeAngle_data() {
            return [
                // Event positions are whole pixels: 34 over 60 is just below 30 degrees, 37 over 60 above 31.
                { tag: "30 degrees swipes", dy: 34, rightOnly: false, dx: 60, swipes: true },
                { tag: "31 degrees flicks", dy: 37, rightOnly: false, dx: 60, swipes: false },
                { tag: "left without left action flicks", dy: 0, rightOnly: true, dx: -60, swipes: false },
                { tag: "right with right action swipes", dy: 0, rightOnly: true, dx: 60, swipes: true },
            ]
        }

        function test_swipeAngle(data) {
            var list = makeList({ rightOnly: data.rightOnly })
            list.pressDelay = 100000
            var row = rowAt(list, 100)
            var dy = data.dy
            var t = press(list, 200, 100)
            t.move(0, list, 200 + data.dx, 100 + dy).commit()
            compare(row.isSwiping, data.swipes)
            compare(row.pressed, data.swipes)
            if (data.swipes)
                compare(row.x, data.dx)
            t.release(0, list, 200 + data.dx, 100 + dy).commit()
        }

        function test_releaseAtCommitDistanceDoesNotCommit_data() {
            return [
                { tag: "exactly at the distance", to: 310, committed: false },
                { tag: "beyond the distance", to: 320, committed: true },
            ]
        }

        function test_releaseAtCommitDistanceDoesNotCommit(data) {
            var list = makeList()
            list.pressDelay = 100000
            var row = rowAt(list, 100)
            var t = press(list, 10, 100)
            t.move(0, list, 20, 100).commit()
            t.move(0, list, data.to, 100).commit()
            verify(row.isSwiping)
            t.release(0, list, data.to, 100).commit()
            var right = null
            for (var i = 0; i < row.children.length; ++i) {
                var c = row.children[i]
                if (c.objectName === "ULVOTouchListSwipeAction" && !c.isLeftAction)
                    right = c
            }
            verify(right)
            if (data.committed)
                verify(right.state === SwipeActionStatePreCommit || right.state === SwipeActionStateCommitted)
            else
                verify(right.state !== SwipeActionStatePreCommit && right.state !== SwipeActionStateCommitted)
        }

        function test_dropTypes_data() {
            return [
                { tag: "10 into a row taking all: above", offset: 10, type: ULVOTouchList.Above },
                { tag: "11 into a row taking all: inside", offset: 11, type: ULVOTouchList.Inside },
                { tag: "30 into a row taking all: below", offset: 30, type: ULVOTouchList.Below },
            ]
        }

        function test_dropTypes(data) {
            var list = makeList({ autoScrollZoneHeight: 0, dropIndicator: indicator })
            var handle = createTemporaryObject(handleComponent, scene)
            list.dragHandle = handle
            list.itemDragEnabled = true
            var source = rowAt(list, 60)
            var target = rowAt(list, 130)
            dragSpy.clear()
            dragSpy.target = source
            dropSpy.clear()
            dropSpy.target = target
            mousePress(list, 100, 60, Qt.LeftButton)
            dragSpy.wait(2000)
            mouseMove(list, 100, 100, -1, Qt.LeftButton)
            mouseMove(list, 100, target.y + data.offset, -1, Qt.LeftButton)
            tryCompare(list, "containsDrag", true)
            compare(target.passingDragInfo.matchingKeys, ["b"])
            compare(target.passingDragInfo.dropKeys, ["b", "b", "x"])
            mouseRelease(list, 100, target.y + data.offset, Qt.LeftButton)
            tryCompare(dropSpy, "count", 1)
            compare(dropSpy.signalArguments[0][0].dropType, data.type)
            compare(dropSpy.signalArguments[0][0].matchingKeys, ["b"])
            compare(list.containsDrag, false)
            tryCompare(handle, "isDragged", false)
        }

        function test_listDestroyedDuringDrag() {
            var list = makeList({ autoScrollZoneHeight: 0, dropIndicator: indicator })
            var handle = createTemporaryObject(handleComponent, scene)
            list.dragHandle = handle
            list.itemDragEnabled = true
            dragSpy.clear()
            dragSpy.target = rowAt(list, 60)
            mousePress(list, 100, 60, Qt.LeftButton)
            dragSpy.wait(2000)
            mouseMove(list, 100, 130, -1, Qt.LeftButton)
            tryCompare(list, "containsDrag", true)
            var gone = false
            list.Component.destruction.connect(function() { gone = true })
            list.destroy()
            tryVerify(function() { return gone })
            wait(0)
            mouseMove(scene, 100, 140, -1, Qt.LeftButton)
            mouseRelease(scene, 100, 140, Qt.LeftButton)
            tryCompare(handle, "isDragged", false)
        }
    }
}
