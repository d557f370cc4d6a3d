import QtQuick 2.15
import QtTest 1.2
import ulvoQuick 1.0

// The touch list driven by one-finger touch sequences (and the mouse events Qt makes of them).
Item {
    id: scene
    width: 500
    height: 400

    ListModel {
        id: rows
        Component.onCompleted: {
            for (var i = 0; i < 30; ++i)
                append({ "name": "row " + i })
        }
    }

    // Set by the tests: what a row's swipe action calls before it commits, and how long its confirmation stays.
    property var preCommit: null
    property int doneDuration: 0
    property int commits: 0

    ListModel {
        id: larger
        Component.onCompleted: {
            for (var i = 0; i < 40; ++i)
                append({ "name": "other " + i })
        }
    }

    Component {
        id: action
        ULVOTouchListSwipeAction {
            transitionDurations: 0
            doneTextDuration: scene.doneDuration
            preCommitFunc: scene.preCommit
            onCommit: scene.commits++
        }
    }

    Component {
        id: notAnAction
        Rectangle { color: "blue" }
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
            property int rowDropType: ULVOTouchList.Any
            property var rowDragKeys: ["b", "c"]
            delegate: ULVOTouchListDelegate {
                swipeLeftAction: rightOnly ? null : action
                swipeRightAction: action
                dragKeys: rowDragKeys
                dropKeys: ["b", "b", "x"]
                acceptedDropType: rowDropType
            }
        }
    }

    Component {
        id: rejectingListComponent
        ULVOTouchList {
            width: 300
            height: 400
            rowHeight: 40
            model: rows
            delegate: ULVOTouchListDelegate { swipeLeftAction: notAnAction }
        }
    }

    Component {
        id: wrongDelegateListComponent
        ULVOTouchList {
            width: 300
            height: 400
            rowHeight: 40
            model: rows
            delegate: Item {}
        }
    }

    Component {
        id: handleComponent
        ULVOTouchDragHandle { width: 20; height: 20 }
    }

    Component {
        id: zoneComponent
        ULVOTouchDropZone { x: 400; width: 100; height: 400 }
    }

    TestCase {
        id: test
        name: "ulvoQuickTouchList"
        when: windowShown

        SignalSpy { id: holdSpy; signalName: "pressAndHold" }
        SignalSpy { id: clickSpy; signalName: "clicked" }
        SignalSpy { id: dragSpy; signalName: "dragStarted" }
        SignalSpy { id: dropSpy; signalName: "drop" }
        SignalSpy { id: possibleSpy; signalName: "dropPossible" }
        SignalSpy { id: enteredSpy; signalName: "dragEntered" }
        SignalSpy { id: zoneDropSpy; signalName: "drop" }
        SignalSpy { id: changeSpy }

        function cleanup() {
            scene.preCommit = null
            scene.doneDuration = 0
            scene.commits = 0
        }

        function makeList(properties, component) {
            var list = createTemporaryObject(component || listComponent, scene, properties || {})
            verify(list)
            tryVerify(function() { return rowAt(list, 10) !== null })
            return list
        }

        // The visible row at a list position.
        function rowAt(list, y) {
            var kids = list.contentItem.children
            for (var i = 0; i < kids.length; ++i) {
                var r = kids[i]
                if (r.visible && r.dragKeys !== undefined && y + list.contentY >= r.y
                        && y + list.contentY < r.y + r.height)
                    return r
            }
            return null
        }

        function rowCount(list) {
            var n = 0
            var kids = list.contentItem.children
            for (var i = 0; i < kids.length; ++i) {
                if (kids[i].visible && kids[i].dragKeys !== undefined)
                    ++n
            }
            return n
        }

        function actionOf(row, left) {
            for (var i = 0; i < row.children.length; ++i) {
                var c = row.children[i]
                if (c.objectName === "ULVOTouchListSwipeAction" && c.isLeftAction === left)
                    return c
            }
            return null
        }

        function indicatorShown(list) {
            var kids = list.contentItem.children
            for (var i = 0; i < kids.length; ++i) {
                if (kids[i].dragKeys === undefined && kids[i].color !== undefined && kids[i].visible)
                    return true
            }
            return false
        }

        // One finger: pressed at (x, y) of item; the sequence moves and lifts it.
        function finger(item, x, y) {
            var t = touchEvent(item)
            t.press(0, item, x, y).commit()
            return t
        }
        function moveFinger(t, item, x, y) { t.move(0, item, x, y).commit() }
        function lift(t, item, x, y) { t.release(0, item, x, y).commit() }

        // Holds a finger on the row at (x, y) until its drag has started.
        function startDrag(list, x, y) {
            var handle = createTemporaryObject(handleComponent, scene)
            list.dragHandle = handle
            list.itemDragEnabled = true
            dragSpy.clear()
            dragSpy.target = rowAt(list, y)
            var t = finger(list, x, y)
            dragSpy.wait(2000)
            compare(handle.isDragged, true)
            return { finger: t, handle: handle }
        }

        // A swipe of the row at y from x0 to x1 (a first step of 10 pixels starts it).
        function swipe(list, y, x0, x1) {
            var t = finger(list, x0, y)
            moveFinger(t, list, x0 + 10, y)
            moveFinger(t, list, x1, y)
            lift(t, list, x1, y)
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
            var t = finger(list, 100, 60)
            compare(row.pressed, true)
            moveFinger(t, list, 100 + data.dx, 60 + data.dy)
            compare(row.pressed, data.kept)
            lift(t, list, 100 + data.dx, 60 + data.dy)
            compare(row.pressed, false)
        }

        function test_pressWhileFlickingGoesToTheFlickable() {
            var list = makeList()
            list.flick(0, -3000)
            tryVerify(function() { return list.flicking })
            var t = finger(list, 100, 200)
            compare(rowAt(list, 200).pressed, false)
            lift(t, list, 100, 200)
            list.cancelFlick()
        }

        function test_releaseInPlaceClicks() {
            var list = makeList()
            var row = rowAt(list, 60)
            clickSpy.clear()
            clickSpy.target = row
            // The event lives only while the signal runs.
            var at = null
            row.clicked.connect(function(mouse) { at = Qt.point(mouse.x, mouse.y) })
            var t = finger(list, 100, 60)
            lift(t, list, 100, 60)
            compare(clickSpy.count, 1)
            compare(at, Qt.point(100, 20))
            compare(list.currentRowIndex, row.index)
        }

        function test_pressAndHold() {
            var list = makeList()
            var row = rowAt(list, 60)
            holdSpy.clear()
            holdSpy.target = row
            var t = finger(list, 100, 60)
            holdSpy.wait(2000)
            compare(holdSpy.count, 1)
            compare(row.pressed, false)
            compare(list.currentRowIndex, row.index)
            lift(t, list, 100, 60)
        }

        function test_pressAndHoldStartsDragThatFollowsTheFinger() {
            var list = makeList()
            var row = rowAt(list, 60)
            holdSpy.clear()
            holdSpy.target = row
            var drag = startDrag(list, 100, 60)
            compare(holdSpy.count, 1)
            compare(list.isDragSource, true)
            compare(row.pressed, false)
            compare(drag.handle.x, 100)
            compare(drag.handle.y, 60)
            moveFinger(drag.finger, list, 150, 200)
            compare(drag.handle.x, 150)
            compare(drag.handle.y, 200)
            compare(list.containsDrag, true)
            lift(drag.finger, list, 150, 200)
            compare(drag.handle.isDragged, false)
            compare(list.isDragSource, false)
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
            var t = finger(list, 100, 60)
            holdSpy.wait(2000)
            compare(dragSpy.count, 0)
            compare(row.pressed, false)
            lift(t, list, 100, 60)
        }

        function test_swipeAngle_data() {
            return [
                // Touch positions are whole pixels: 34 over 60 is just below 30 degrees, 37 over 60 above 31.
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
            var t = finger(list, 200, 100)
            moveFinger(t, list, 200 + data.dx, 100 + data.dy)
            compare(row.isSwiping, data.swipes)
            compare(row.pressed, data.swipes)
            if (data.swipes)
                compare(row.x, data.dx)
            lift(t, list, 200 + data.dx, 100 + data.dy)
        }

        function test_releaseAtCommitDistance_data() {
            return [
                { tag: "exactly at the distance", to: 310, committed: false },
                { tag: "beyond the distance", to: 320, committed: true },
            ]
        }

        function test_releaseAtCommitDistance(data) {
            var list = makeList()
            list.pressDelay = 100000
            var row = rowAt(list, 100)
            var right = actionOf(row, false)
            verify(right)
            var t = finger(list, 10, 100)
            moveFinger(t, list, 20, 100)
            moveFinger(t, list, data.to, 100)
            verify(row.isSwiping)
            compare(right.state, data.committed ? SwipeActionStateReadyToCommit : SwipeActionStateActive)
            lift(t, list, data.to, 100)
            if (data.committed) {
                tryCompare(scene, "commits", 1)
                tryCompare(right, "state", SwipeActionStateInactive)
                compare(scene.commits, 1)
                compare(row.x, 0)
            } else {
                verify(right.state !== SwipeActionStatePreCommit && right.state !== SwipeActionStateCommitted)
                compare(scene.commits, 0)
            }
        }

        function test_failingPreCommitBringsTheRowBack() {
            var calls = 0
            scene.preCommit = function(done) { calls++; done(false) }
            var list = makeList()
            list.pressDelay = 100000
            var row = rowAt(list, 100)
            var right = actionOf(row, false)
            swipe(list, 100, 10, 340)
            compare(calls, 1)
            tryCompare(row, "x", 0)
            tryCompare(right, "state", SwipeActionStateInactive)
            compare(scene.commits, 0)
        }

        function test_forcedCommitMessageThroughTheList() {
            var list = makeList()
            var right = actionOf(rowAt(list, 100), false)
            changeSpy.clear()
            changeSpy.target = right
            changeSpy.signalName = "commitAnimated"
            right.forceCommitMessage(false)
            changeSpy.wait(2000)
            compare(right.state, SwipeActionStateInactive)
            compare(scene.commits, 0)
        }

        function test_committedActionResistsTheList() {
            scene.doneDuration = 100000
            var list = makeList()
            list.pressDelay = 100000
            var row = rowAt(list, 100)
            var right = actionOf(row, false)
            swipe(list, 100, 10, 340)
            tryCompare(right, "state", SwipeActionStateCommitted)
            compare(list.currentRowIndex, row.index)
            // Another current row resets the other actions, never a committed one.
            list.currentRowIndex = row.index + 3
            compare(right.state, SwipeActionStateCommitted)
            // A committed action takes no new swipe: the gesture goes to the flickable.
            var t = finger(list, 10, 100)
            moveFinger(t, list, 70, 100)
            compare(row.x, 0)
            compare(row.pressed, false)
            compare(right.state, SwipeActionStateCommitted)
            lift(t, list, 70, 100)
        }

        function test_dropTypes_data() {
            return [
                { tag: "10 into a row taking all: above", types: ULVOTouchList.Any, offset: 10, shift: 0,
                    type: ULVOTouchList.Above },
                { tag: "11 into a row taking all: inside", types: ULVOTouchList.Any, offset: 11, shift: 0,
                    type: ULVOTouchList.Inside },
                { tag: "30 into a row taking all: below", types: ULVOTouchList.Any, offset: 30, shift: 0,
                    type: ULVOTouchList.Below },
                { tag: "20 into a row above or below: above", types: ULVOTouchList.Above | ULVOTouchList.Below,
                    offset: 20, shift: 0, type: ULVOTouchList.Above },
                // The list lies half a pixel down, so a whole-pixel finger is 20.5 into the row.
                { tag: "20.5 into a row above or below: below", types: ULVOTouchList.Above | ULVOTouchList.Below,
                    offset: 21, shift: 0.5, type: ULVOTouchList.Below },
                { tag: "a row taking none: no indicator, type 0", types: ULVOTouchList.None, offset: 20, shift: 0,
                    type: ULVOTouchList.None },
            ]
        }

        function test_dropTypes(data) {
            var list = makeList({ autoScrollZoneHeight: 0, dropIndicator: indicator, rowDropType: data.types,
                y: data.shift })
            var target = rowAt(list, 130)
            var drag = startDrag(list, 100, 60)
            dropSpy.clear()
            dropSpy.target = target
            possibleSpy.clear()
            possibleSpy.target = drag.handle
            moveFinger(drag.finger, scene, 100, 100)
            moveFinger(drag.finger, scene, 100, target.y + data.offset)
            compare(list.containsDrag, true)
            compare(target.passingDragInfo.matchingKeys, ["b"])
            compare(target.passingDragInfo.dropKeys, ["b", "b", "x"])
            compare(indicatorShown(list), data.type !== ULVOTouchList.None)
            verify(possibleSpy.count > 0)
            compare(possibleSpy.signalArguments[possibleSpy.count - 1][0], true)
            lift(drag.finger, scene, 100, target.y + data.offset)
            compare(dropSpy.count, 1)
            compare(dropSpy.signalArguments[0][0].dropType, data.type)
            compare(dropSpy.signalArguments[0][0].matchingKeys, ["b"])
            compare(dropSpy.signalArguments[0][1], drag.handle)
            compare(list.containsDrag, false)
            compare(indicatorShown(list), false)
            compare(drag.handle.isDragged, false)
        }

        function test_autoScrollSpring_data() {
            return [
                { tag: "50 below the top", start: 100, y: 50, step: 6.25, end: 0 },
                { tag: "at the top edge", start: 300, y: 0, step: 50, end: 0 },
                { tag: "50 above the bottom", start: 700, y: 350, step: 6.25, end: 800 },
                { tag: "at the top already", start: 0, y: 50, step: 0, end: 0 },
            ]
        }

        function test_autoScrollSpring(data) {
            var list = makeList()
            list.contentY = data.start
            tryVerify(function() { return rowAt(list, 200) !== null })
            var drag = startDrag(list, 100, 200)
            moveFinger(drag.finger, list, 100, 210)
            compare(list.movingVertically, false)
            var seen = [list.contentY]
            list.contentYChanged.connect(function() { seen.push(list.contentY) })
            moveFinger(drag.finger, list, 100, data.y)
            if (data.step === 0) {
                compare(list.movingVertically, false)
            } else {
                compare(list.movingVertically, true)
                tryCompare(list, "contentY", data.end, 5000)
                fuzzyCompare(Math.abs(seen[1] - seen[0]), data.step, 1e-6)
                compare(list.movingVertically, false)
            }
            compare(list.contentY, data.end)
            lift(drag.finger, list, 100, data.y)
        }

        function test_keysAgainstAZone_data() {
            return [
                { tag: "a b over b c", drag: ["a", "b"], drop: ["b", "c"], matching: ["b"] },
                { tag: "A over a", drag: ["A"], drop: ["a"], matching: [] },
                { tag: "b b over b", drag: ["b", "b"], drop: ["b"], matching: ["b", "b"] },
            ]
        }

        function test_keysAgainstAZone(data) {
            var list = makeList({ rowDragKeys: data.drag })
            var zone = createTemporaryObject(zoneComponent, scene, { dropKeys: data.drop })
            enteredSpy.clear()
            enteredSpy.target = zone
            zoneDropSpy.clear()
            zoneDropSpy.target = zone
            var drag = startDrag(list, 100, 60)
            moveFinger(drag.finger, scene, 200, 60)
            // Leaving the list sideways exits it; the zone is entered on the next move.
            moveFinger(drag.finger, scene, 440, 60)
            compare(list.containsDrag, false)
            moveFinger(drag.finger, scene, 450, 70)
            var matched = data.matching.length > 0
            compare(zone.containsDrag, matched)
            compare(enteredSpy.count, matched ? 1 : 0)
            if (matched)
                compare(enteredSpy.signalArguments[0][0].matchingKeys, data.matching)
            lift(drag.finger, scene, 450, 70)
            compare(zoneDropSpy.count, matched ? 1 : 0)
            if (matched) {
                compare(zoneDropSpy.signalArguments[0][0].matchingKeys, data.matching)
                compare(zoneDropSpy.signalArguments[0][0].position, Qt.point(50, 70))
            }
            compare(zone.containsDrag, false)
        }

        function test_zoneDisabledDuringDrag() {
            var list = makeList()
            var zone = createTemporaryObject(zoneComponent, scene, { dropKeys: ["b"] })
            var drag = startDrag(list, 100, 60)
            moveFinger(drag.finger, scene, 440, 60)
            moveFinger(drag.finger, scene, 450, 60)
            compare(zone.containsDrag, true)
            zone.enabled = false
            compare(zone.containsDrag, false)
            lift(drag.finger, scene, 450, 60)
            compare(drag.handle.isDragged, false)
        }

        function test_listDestroyedDuringDrag() {
            var list = makeList({ autoScrollZoneHeight: 0, dropIndicator: indicator })
            var drag = startDrag(list, 100, 60)
            moveFinger(drag.finger, list, 100, 130)
            compare(list.containsDrag, true)
            var gone = false
            list.Component.destruction.connect(function() { gone = true })
            list.destroy()
            tryVerify(function() { return gone })
            wait(0)
            moveFinger(drag.finger, scene, 100, 140)
            lift(drag.finger, scene, 100, 140)
            compare(drag.handle.isDragged, false)
        }

        function test_selectAndNewModels() {
            var list = makeList()
            compare(list.select(larger.index(35, 0)), false)
            compare(list.currentRowIndex, -1)
            compare(list.select(rows.index(5, 0)), true)
            compare(list.currentRowIndex, 5)
            changeSpy.clear()
            changeSpy.target = list
            changeSpy.signalName = "currentRowIndexChanged"
            list.model = larger
            compare(list.currentRowIndex, -1)
            verify(changeSpy.count > 0)
            // A selection model of QML's own stays on its model when the list gets another.
            var own = createTemporaryQmlObject("import QtQml.Models 2.15; ItemSelectionModel {}", scene)
            own.model = larger
            list.selectionModel = own
            list.model = rows
            compare(own.model, larger)
        }

        function test_modelDataFollowsTheModel() {
            var list = makeList()
            var row = rowAt(list, 60)
            compare(row.modelData.name, "row 1")
            changeSpy.clear()
            changeSpy.target = row
            changeSpy.signalName = "modelDataChanged"
            rows.setProperty(1, "name", "renamed")
            tryCompare(row.modelData, "name", "renamed")
            compare(changeSpy.count, 1)
            rows.setProperty(1, "name", "renamed")
            compare(changeSpy.count, 1)
            rows.setProperty(1, "name", "row 1")
            tryCompare(row.modelData, "name", "row 1")
        }

        function test_rejectedSwipeActionMakesNoItem() {
            var list = makeList(null, rejectingListComponent)
            compare(actionOf(rowAt(list, 60), true), null)
        }

        function test_nullSwipeActionKeepsTheItem() {
            var list = makeList()
            var row = rowAt(list, 60)
            var left = actionOf(row, true)
            verify(left)
            list.rightOnly = true
            compare(actionOf(row, true), left)
        }

        function test_wrongDelegateMakesNoRow() {
            ignoreWarning("ULVOTouchList's delegate must be of type 'ULVOTouchListDelegate'.")
            var wrong = createTemporaryObject(wrongDelegateListComponent, scene)
            // A list made at the same time shows its rows after the same frame.
            makeList()
            compare(rowCount(wrong), 0)
        }
    }
}
