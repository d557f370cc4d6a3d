import QtQuick 2.9
import QtTest 1.2
import "qrc:/Skins/DesktopCommon/ShortCuts" as Global
import "qrc:/Skins/KS05/ShortCuts" as Desktop

// The shortcuts on real properties: what a key does to its property, how
// many deck shortcuts there are, and when keys do nothing.
Item {
    id: top
    width: 400
    height: 300

    Component { id: globalShortCuts; Global.ShortCuts {} }
    Component { id: desktopShortCuts; Desktop.ShortCuts {} }

    TestCase {
        name: "ShortCuts"
        when: windowShown

        function count(root, prefix) {
            var found = 0
            function walk(item) {
                if (item.text !== undefined && item.path !== undefined && String(item.text).indexOf(prefix) === 0)
                    found += 1
                for (var i = 0; i < item.children.length; ++i)
                    walk(item.children[i])
            }
            walk(root)
            return found
        }

        function test_ctrlTTogglesTooltips() {
            var mode = SkinState.twoState("/GUI/TooltipMode", true)
            var shortCuts = createTemporaryObject(globalShortCuts, top)
            verify(shortCuts)
            keyClick(Qt.Key_T, Qt.ControlModifier)
            compare(mode.translator.state, false)
            keyClick(Qt.Key_T, Qt.ControlModifier)
            compare(mode.translator.state, true)
            // Disabled (a dialog is open): the key does nothing.
            shortCuts.enabled = false
            keyClick(Qt.Key_T, Qt.ControlModifier)
            compare(mode.translator.state, true)
        }

        function test_twoDecksGiveTwoLoadAndTwoUnloadShortcuts() {
            SkinState.integer("/Engine/DeckCount", 2, 0, 4)
            var load1 = SkinState.trigger("/Client/Librarian/LoadToDeck1")
            var unload2 = SkinState.trigger("/Engine/Deck2/Unload")
            var shortCuts = createTemporaryObject(globalShortCuts, top)
            compare(shortCuts.loadShortCuts.count, 2)
            compare(shortCuts.unloadShortCuts.count, 2)
            compare(count(shortCuts, "Load To Deck "), 2)
            compare(count(shortCuts, "Unload Deck "), 2)
            compare(shortCuts.loadShortCuts.itemAt(1).text, "Load To Deck 2")
            compare(shortCuts.unloadShortCuts.itemAt(0).shortcut, "Shift+CTRL+1")

            var loads = 0
            var unloads = 0
            var onLoad = function() { if (load1.translator.state) loads += 1 }
            var onUnload = function() { if (unload2.translator.state) unloads += 1 }
            load1.translator.toggled.connect(onLoad)
            unload2.translator.toggled.connect(onUnload)
            keyClick(Qt.Key_1, Qt.ControlModifier)
            keyClick(Qt.Key_2, Qt.ControlModifier | Qt.ShiftModifier)
            compare(loads, 1)
            compare(unloads, 1)
            compare(load1.translator.state, false, "a trigger fires and falls back")
            load1.translator.toggled.disconnect(onLoad)
            unload2.translator.toggled.disconnect(onUnload)
        }

        function test_padKeysNeedALoadedAnalysedTrack() {
            var loaded = SkinState.twoState("/Engine/Deck1/Track/SongLoaded", true)
            var analysed = SkinState.twoState("/Engine/Deck1/Track/SongAnalyzed", false)
            var pad = SkinState.trigger("/Engine/Deck1/Pads/Pad3/Action")
            var fired = 0
            var onPad = function() { if (pad.translator.state) fired += 1 }
            pad.translator.toggled.connect(onPad)
            var shortCuts = createTemporaryObject(desktopShortCuts, top)
            verify(shortCuts)
            compare(shortCuts.deck1.pads.count, 8)
            compare(shortCuts.deck1.pads.itemAt(2).trigger.text, "Set or Trigger Pad 3")
            keyClick(Qt.Key_3)
            compare(fired, 0, "loaded but not analysed")
            analysed.translator.state = true
            keyClick(Qt.Key_3)
            compare(fired, 1)
            loaded.translator.state = false
            keyClick(Qt.Key_3)
            compare(fired, 1, "analysed but not loaded")
            pad.translator.toggled.disconnect(onPad)
        }

        function test_deckKeysActOnTheirDeck() {
            var cues = SkinState.stringList("/Engine/Deck2/Pads/View", ["CUES", "LOOPS", "ROLL"], 2)
            var keyLock = SkinState.twoState("/Engine/Deck1/Track/KeyLock", false)
            var shortCuts = createTemporaryObject(desktopShortCuts, top)
            keyClick(Qt.Key_L, Qt.ControlModifier | Qt.AltModifier)
            compare(cues.translator.string, "LOOPS")
            keyClick(Qt.Key_K, Qt.ControlModifier | Qt.AltModifier)
            compare(cues.translator.string, "CUES")
            keyClick(Qt.Key_K)
            compare(keyLock.translator.state, true)
        }

        function test_shiftFollowsTheShiftKey() {
            var shift = SkinState.twoState("/Client/Shift", false)
            var shortCuts = createTemporaryObject(globalShortCuts, top)
            shortCuts.keyPressed({ key: Qt.Key_Shift, modifiers: Qt.ShiftModifier })
            compare(shift.translator.state, true)
            shortCuts.keyReleased({ key: Qt.Key_Shift, modifiers: Qt.ShiftModifier })
            compare(shift.translator.state, false)
        }
    }
}
