import QtQuick 2.9
import QtTest 1.2
import "qrc:/Skins/DesktopCommon/Items/MainWindow"
import "qrc:/Skins/DesktopCommon/ShortCuts" as Global

// The shared main window: its fixed values, the MIDI flag, the overlays
// that need their switches, and the shortcuts that stop while a box is open.
Item {
    id: top
    width: 1280
    height: 711

    Component {
        id: window
        MainWindow {
            property alias keys: keys
            property alias probe: probe
            anchors.fill: parent
            shortCuts: keys
            Global.ShortCuts { id: keys }
            // A part of the skin that takes keys.
            Item {
                id: probe
                property int escapes: 0
                property int returns: 0
                Keys.onEscapePressed: escapes += 1
                Keys.onReturnPressed: returns += 1
            }
        }
    }

    TestCase {
        name: "MainWindow"
        when: windowShown

        function find(item, name) {
            if (item.objectName === name)
                return item
            for (var i = 0; i < item.children.length; ++i) {
                var found = find(item.children[i], name)
                if (found)
                    return found
            }
            return null
        }

        function test_fixedValues() {
            SkinState.stringList("/Client/Assignments/MidiDevices", [], 0)
            var main = createTemporaryObject(window, top)
            compare(main.objectName, "ULVODJMainWindow")
            compare(main.baseWidth, 1280)
            compare(main.baseHeight, 711)
            compare(main.margin, 3)
            compare(main.keyColors.length, 24)
            compare(main.keyColors[0], "#682163")
            compare(main.keyColors[23], "#ea3d3d")
            compare(main.midiDeviceConnected, false, "no MIDI device listed")
            compare(main.aaaEnabled, false)
            compare(find(main, "dimensionInfo").visible, false, "only with -showDimensionInfo")
            compare(find(main, "activeFocusFrame").visible, false, "only with -showActiveFocus")
            compare(main.dialogOpen, false)
        }

        function test_anOpenBoxBlursAndStopsTheShortcuts() {
            var mode = SkinState.twoState("/GUI/TooltipMode", false)
            var main = createTemporaryObject(window, top)
            keyClick(Qt.Key_T, Qt.ControlModifier)
            compare(mode.translator.state, true)
            var box = find(main, "failureWhileOptimizingDatabasesMessageBox")
            verify(box)
            box.enqueue("Failure while optimizing databases", "One ore more databases could not be optimized.")
            compare(main.dialogOpen, true)
            compare(main.keys.enabled, false)
            tryCompare(find(main, "dialogBlur"), "radius", 10)
            keyClick(Qt.Key_T, Qt.ControlModifier)
            compare(mode.translator.state, true, "no shortcut while a box is open")
            box.close("OK")
            compare(main.dialogOpen, false)
            keyClick(Qt.Key_T, Qt.ControlModifier)
            compare(mode.translator.state, false)
            tryCompare(find(main, "dialogBlur"), "radius", 0)
        }

        function test_closingABoxGivesTheKeysBack() {
            var main = createTemporaryObject(window, top)
            main.probe.forceActiveFocus()
            var box = find(main, "failureWhileOptimizingDatabasesMessageBox")
            box.enqueue("first", "")
            box.enqueue("second", "")
            verify(box.activeFocus)
            keyClick(Qt.Key_Escape)
            verify(box.opened, "the next report")
            verify(box.activeFocus, "the next report keeps the keys")
            keyClick(Qt.Key_Escape)
            verify(!box.opened)
            verify(main.probe.activeFocus)
            keyClick(Qt.Key_Escape)
            keyClick(Qt.Key_Return)
            compare(main.probe.escapes, 1)
            compare(main.probe.returns, 1)

            // The item that had the keys is gone: the window's top item takes them.
            box.enqueue("third", "")
            main.probe.visible = false
            box.close("OK")
            verify(!box.activeFocus)
            verify(top.activeFocus)
        }
    }
}
