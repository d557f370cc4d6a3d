import QtQuick 2.9
import QtTest 1.2
import "qrc:/Skins/Common/StateNodes"
import "qrc:/Skins/DesktopCommon/StateNodes"
import "qrc:/Skins/DesktopCommon/ShortCuts" as Global

// "/Qml/ControlFocus" on real properties: the focus-area list follows the
// visibility switches, Tab steps through it, and "Index" and "Action" lead
// to the focused list.
Item {
    id: top
    width: 400
    height: 300

    Component {
        id: focusTree
        Item {
            property alias node: controlFocus
            QmlStateNode {
                ControlFocusNode { id: controlFocus }
            }
            Global.ShortCuts {}
        }
    }

    TestCase {
        name: "ControlFocus"
        when: windowShown

        function entries() {
            return Vantor.getProperty("/Qml/ControlFocus/FocusArea").translator.entries
        }
        function current() {
            return Vantor.getProperty("/Qml/ControlFocus/FocusArea").translator.string
        }

        function test_tabStepsBetweenCollectionsAndTrackListWithTheViewsHidden() {
            var devices = SkinState.twoState("/GUI/ShowDeviceView", false)
            var filters = SkinState.twoState("/GUI/ShowFilterBoxes", false)
            SkinState.twoState("/GUI/ShowPrepareArea", false)
            var tree = createTemporaryObject(focusTree, top)
            tryVerify(function() { var t = Vantor.getProperty("/Qml/ControlFocus/FocusArea").translator; return t && t.numEntries === 2 }, 5000, "two focus areas")
            compare(entries(), ["Collections", "Tracklist"])
            compare(current(), "Collections")
            keyClick(Qt.Key_Tab)
            compare(current(), "Tracklist")
            keyClick(Qt.Key_Tab)
            compare(current(), "Collections")
            keyClick(Qt.Key_Tab, Qt.ShiftModifier)
            compare(current(), "Tracklist")

            // Showing the device view and the filter boxes keeps the current area.
            devices.translator.state = true
            filters.translator.state = true
            compare(entries(), ["Devices", "Collections", "FilterBoxGenre", "FilterBoxArtist", "FilterBoxAlbum",
                                "FilterBoxBPM", "FilterBoxKey", "Tracklist"])
            compare(current(), "Tracklist")
            // The node's own triggers step the same list.
            Vantor.getProperty("/Qml/ControlFocus/NextFocusArea").translator.trigger()
            compare(current(), "Devices")
            Vantor.getProperty("/Qml/ControlFocus/PreviousFocusArea").translator.trigger()
            compare(current(), "Tracklist")
        }

        function test_traktorFocusReadsAndWritesTheTraktorIndex() {
            SkinState.twoState("/GUI/ShowDeviceView", false)
            SkinState.twoState("/GUI/ShowFilterBoxes", false)
            SkinState.twoState("/GUI/ShowPrepareArea", false)
            var collections = SkinState.stringList("/Client/Librarian/Collections",
                                                   ["Crates", "Playlists", "Traktor", "Files"], 2)
            var traktor = SkinState.integer("/Client/Librarian/TraktorNmlController/CurrentIndex", 4, 0, 1000)
            var tracks = SkinState.integer("/Client/Librarian/Collection/CurrentIndex", 9, 0, 1000)
            var tree = createTemporaryObject(focusTree, top)
            tryVerify(function() { var t = Vantor.getProperty("/Qml/ControlFocus/FocusArea").translator; return t && t.numEntries === 2 }, 5000, "two focus areas")
            compare(tree.node.state, "Traktor")
            var index = Vantor.getProperty("/Qml/ControlFocus/Index")
            tryVerify(function() { return index.translator !== null })
            tryVerify(function() { return index.translator && index.translator.unnormalized === 4 }, 5000, "Index reads 4")
            index.translator.unnormalized = 17
            tryCompare(traktor.translator, "unnormalized", 17)
            traktor.translator.unnormalized = 21
            tryVerify(function() { return index.translator && index.translator.unnormalized === 21 }, 5000, "Index reads 21")

            // The track list's focus leads elsewhere; the crates bring their action.
            keyClick(Qt.Key_Tab)
            compare(tree.node.state, "TrackList")
            tryVerify(function() { return index.translator && index.translator.unnormalized === 9 }, 5000, "Index reads 9")
            keyClick(Qt.Key_Tab)
            collections.translator.string = "Crates"
            compare(tree.node.state, "Crates")
            compare(tree.node.targets.action, "/Client/Librarian/CratesController/OpenOrCloseCurrentIndex")
        }
    }
}
