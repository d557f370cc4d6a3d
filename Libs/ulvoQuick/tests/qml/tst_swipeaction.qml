import QtQuick 2.15
import QtTest 1.2
import ulvoQuick 1.0

// The swipe action control driven as a touch list row drives it.
Item {
    id: scene
    width: 400
    height: 100

    TestCase {
        id: test
        name: "ulvoQuickSwipeAction"
        when: windowShown

        Component {
            id: rowComponent
            Rectangle {
                width: 400
                height: 40
                property alias action: act
                ULVOTouchListSwipeAction {
                    id: act
                    isLeftAction: true
                    transitionDurations: 0
                    doneTextDuration: 0
                    color: "green"
                }
            }
        }

        SignalSpy { id: commitSpy; signalName: "commit" }
        SignalSpy { id: animatedSpy; signalName: "commitAnimated" }

        function makeRow() {
            var row = createTemporaryObject(rowComponent, scene)
            commitSpy.clear()
            animatedSpy.clear()
            commitSpy.target = row.action
            animatedSpy.target = row.action
            return row
        }

        function test_defaults() {
            var row = makeRow()
            var a = row.action
            compare(a.buttonWidth, 200)
            compare(a.commitDistance, 300)
            compare(a.commitHint, "Release to accept")
            compare(a.state, SwipeActionStateInactive)
            compare(a.visible, false)
            compare(a.x, 400)
            compare(a.width, 400)
            compare(a.z, 10)
            a.isLeftAction = false
            compare(a.x, -400)
        }

        function test_commitWithoutPreCommitFuncCommitsOnce() {
            var row = makeRow()
            var a = row.action
            a.state = SwipeActionStateActive
            verify(a.visible)
            row.x = -320
            a.state = SwipeActionStateReadyToCommit
            a.state = SwipeActionStatePreCommit
            tryCompare(animatedSpy, "count", 1)
            compare(commitSpy.count, 1)
            compare(a.state, SwipeActionStateInactive)
            compare(row.x, 0)
            compare(a.visible, false)
        }

        function test_failingPreCommitBringsRowBack() {
            var row = makeRow()
            var a = row.action
            a.preCommitFunc = function(done) { done(false) }
            a.state = SwipeActionStateActive
            row.x = -320
            a.state = SwipeActionStatePreCommit
            tryCompare(a, "state", SwipeActionStateInactive)
            compare(row.x, 0)
            compare(commitSpy.count, 0)
        }

        function test_succeedingPreCommitCommits() {
            var row = makeRow()
            var a = row.action
            var callback = null
            a.preCommitFunc = function(done) { callback = done }
            a.state = SwipeActionStateActive
            a.state = SwipeActionStatePreCommit
            compare(commitSpy.count, 0)
            callback(true)
            tryCompare(animatedSpy, "count", 1)
            compare(commitSpy.count, 1)
        }

        function test_forcedMessageEmitsNoCommit() {
            var row = makeRow()
            var a = row.action
            a.transitionDurations = 50
            a.doneTextDuration = 30
            a.forceCommitMessage(false)
            compare(a.state, SwipeActionStateCommitted)
            tryCompare(animatedSpy, "count", 1)
            compare(commitSpy.count, 0)
            compare(a.state, SwipeActionStateInactive)
        }

        function test_showButtonMovesRowAndButtonCommits() {
            var row = makeRow()
            var a = row.action
            a.state = SwipeActionStateActive
            a.state = SwipeActionStateShowsButton
            tryCompare(row, "x", -200)
            mouseClick(row, 450, 20)
            tryCompare(animatedSpy, "count", 1)
            compare(commitSpy.count, 1)
        }

        function test_invalidWhileButtonShownCloses() {
            var row = makeRow()
            var a = row.action
            a.state = SwipeActionStateActive
            a.state = SwipeActionStateShowsButton
            a.valid = false
            compare(a.state, SwipeActionStateInactive)
            tryCompare(row, "x", 0)
        }

        function test_abortFromInactiveWithMovedRow() {
            var row = makeRow()
            var a = row.action
            row.x = -50
            a.abort()
            compare(row.x, 0)
            compare(a.state, SwipeActionStateInactive)
        }
    }
}
