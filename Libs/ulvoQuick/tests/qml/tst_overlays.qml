import QtQuick 2.15
import QtTest 1.2
import ulvoQuick 1.0

ULVOMainWindow {
    id: root

    property int rightPressesBelow: 0
    property int leftPressesBelow: 0

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onPressed: {
            if (mouse.button === Qt.RightButton) root.rightPressesBelow++
            else root.leftPressesBelow++
        }
    }

    Component {
        id: menuContent
        ULVOForegroundLayerMenuContent { width: 100; height: 100 }
    }
    Component {
        id: context
        ULVOContext {
            width: 40; height: 20
            property alias menu: menu
            ULVOForegroundLayerMenu { id: menu; content: menuContent }
        }
    }
    Component { id: layer; ULVOForegroundLayer {} }
    Component {
        id: comboBox
        ULVOComboBox {
            x: 100; y: 100; width: 120; height: 20
            ULVOComboBoxMenu {}
        }
    }
    Component { id: progressBar; ULVOProgressBar { width: 100 } }
    Component { id: fakeProgress; QtObject { property QtObject translator: QtObject { property real value: 0 } } }

    SignalSpy { id: spy }

    TestCase {
        name: "ulvoQuickOverlays"
        when: windowShown

        function cleanup() {
            root.useFakeAC = false
            root.rightPressesBelow = 0
            root.leftPressesBelow = 0
        }

        function test_mainWindowBase() {
            compare(root.width, 1280)
            compare(root.height, 800)
            verify(root.foreground)
            compare(root.foreground.z, 9999900)
            compare(root.openDialog("qrc:/nothing/here.qml", false, null), null)
            verify(root.createComponentErrorString.length > 0)
        }

        function test_rightClickContextIgnoresLeftButton() {
            var c = createTemporaryObject(context, root, { x: 200, y: 200 })
            mouseClick(c, 5, 5, Qt.LeftButton)
            verify(!c.opened)
            mouseClick(c, 5, 5, Qt.RightButton)
            verify(c.opened)
            verify(c.menu.foregroundLayer)
            verify(c.menu.foregroundLayerMenuContent)
            compare(c.menu.foregroundLayerMenuContent.opacity, 1)
            c.close("test")
            verify(!c.menu.foregroundLayer)
        }

        function test_menuWithoutContentDoesNotOpen() {
            var c = createTemporaryObject(context, root, { x: 200, y: 200 })
            c.menu.content = null
            ignoreWarning("Please assign a proper content")
            c.open()
            verify(!c.menu.foregroundLayer)
            c.close("test")
            c.menu.content = menuContent
            c.menu.enabled = false
            c.open()
            verify(!c.menu.foregroundLayer)
        }

        function test_leftClickContextClosesOnSecondClick() {
            var c = createTemporaryObject(context, root, { x: 200, y: 200 })
            c.openMode = c.openModes.leftButtonClick
            // The menu opens below the context, so the second click reaches the layer.
            c.menu.menuOrigin = Qt.point(0, c.height)
            mouseClick(c, 5, 5, Qt.LeftButton)
            verify(c.opened)
            mouseClick(c, 5, 5, Qt.LeftButton)
            verify(!c.opened)
        }

        function test_escapeClosesWithReason() {
            var c = createTemporaryObject(context, root, { x: 200, y: 200 })
            spy.clear(); spy.target = c; spy.signalName = "menuClosed"
            c.open()
            c.menu.foregroundLayer.forceActiveFocus()
            keyClick(Qt.Key_Escape)
            compare(spy.count, 1)
            compare(spy.signalArguments[0][0], "onEscapePressed")
            c.menu.closeWindowOnEscape = false
            c.open()
            c.menu.foregroundLayer.forceActiveFocus()
            keyClick(Qt.Key_Escape)
            verify(c.opened)
            c.close("test")
        }

        function test_layerPresses_data() {
            return [
                { tag: "non-modal right", modal: false, button: Qt.RightButton, closes: 1, right: 1, left: 0 },
                { tag: "non-modal left", modal: false, button: Qt.LeftButton, closes: 1, right: 0, left: 0 },
                { tag: "modal right", modal: true, button: Qt.RightButton, closes: 0, right: 0, left: 0 },
                { tag: "modal left", modal: true, button: Qt.LeftButton, closes: 0, right: 0, left: 0 },
            ]
        }
        function test_layerPresses(data) {
            var l = root.openDialogComponentWithProperties(layer, false, null, { modal: data.modal })
            verify(l)
            spy.clear(); spy.target = l; spy.signalName = "close"
            mousePress(root, 600, 400, data.button)
            mouseRelease(root, 600, 400, data.button)
            compare(spy.count, data.closes)
            compare(root.rightPressesBelow, data.right)
            compare(root.leftPressesBelow, data.left)
            l.destroy()
        }

        function test_menuKeptInsideWindow_data() {
            return [
                { tag: "right edge", x: 1250, y: 300, endX: 1180, endY: 300 },
                { tag: "bottom edge", x: 300, y: 780, endX: 300, endY: 700 },
                { tag: "left of window", x: -30, y: 300, endX: 0, endY: 300 },
            ]
        }
        function test_menuKeptInsideWindow(data) {
            var c = createTemporaryObject(context, root, { x: data.x, y: data.y })
            c.open()
            var content = c.menu.foregroundLayerMenuContent
            verify(content)
            compare(content.x, data.endX)
            compare(content.y, data.endY)
            c.close("test")
        }

        function test_comboBoxKeys() {
            var p = TestState.stringList("/Test/Overlays/combo", ["a", "b", "c", "d", "e"], 1)
            var box = createTemporaryObject(comboBox, root, { prop: p })
            spy.clear(); spy.target = box; spy.signalName = "currentIndexChanged"
            mouseClick(box)
            verify(box.opened)
            keyClick(Qt.Key_Down)
            keyClick(Qt.Key_Down)
            keyClick(Qt.Key_Return)
            compare(spy.count, 1)
            compare(spy.signalArguments[0][0], 3)
            verify(!box.opened)
        }

        function test_indeterminateProgressCountsOnce() {
            var helper = root.indeterminateProgressBarHelper
            var source = createTemporaryObject(fakeProgress, root)
            var bar = createTemporaryObject(progressBar, root, { progressProp: source })
            compare(helper.progressBarCount, 0)
            verify(!helper.animation.running)
            source.translator.value = -1
            verify(bar.indeterminate)
            compare(helper.progressBarCount, 1)
            verify(helper.animation.running)
            source.translator.value = 0.5
            compare(helper.progressBarCount, 0)
            verify(!helper.animation.running)
            compare(bar.progressBar.width, 48)
            source.translator.value = -1
            bar.destroy()
            tryCompare(helper, "progressBarCount", 0)
        }

        function test_fakePowerSourceOnBattery() {
            root.fakeAC.isOnACPower = false
            root.fakeAC.batteryPower = 0.5
            root.useFakeAC = true
            tryVerify(function() { return root.fakeAC.batteryPower < 0.5 }, 10000)
            // Each tick takes 0.003; a loaded machine may run more than one before the check.
            var steps = (0.5 - root.fakeAC.batteryPower) / 0.003
            fuzzyCompare(steps, Math.round(steps), 1e-3)
            verify(steps >= 1)
            root.fakeAC.batteryPower = 0.004
            tryCompare(root.fakeAC, "batteryPower", 0, 10000)
            root.useFakeAC = false
            root.fakeAC.isOnACPower = true
            root.fakeAC.batteryPower = 0.5
        }
    }
}
