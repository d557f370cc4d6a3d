import QtQuick 2.15
import QtTest 1.2
import ulvoQuick 1.0

TestCase {
    name: "ulvoQuickModule"

    Component { id: dropEvent; ULVODropZoneEvent {} }
    Component { id: dropZone; ULVODropZone {} }
    Component { id: font; ULVOFont {} }

    function test_rootAndSwipeStates() {
        verify(ulvoQuickRoot !== undefined && ulvoQuickRoot !== null)
        compare(SwipeActionStateInactive, "INACTIVE")
        compare(SwipeActionStateCommitted, "COMMITTED")
    }

    function test_eventMadeInQmlAnswersDefaults() {
        var event = createTemporaryObject(dropEvent, null)
        compare(event.x, 0)
        compare(event.accepted, false)
        event.accepted = true
        compare(event.accepted, false)
        compare(Object.keys(event.mimeData.toVariant()).length, 0)
    }

    function test_dropZoneHelpers() {
        var zone = createTemporaryObject(dropZone, null)
        verify(!zone.containsFileTypes([], [".mp3"]))
        verify(zone.containsFileTypes(["file:///x/a.MP3"], ["*.mp3"]))
        verify(!zone.containsFileTypes(["file:///x/a.wav"], [".mp3"]))
    }

    function test_fontTellsEveryChange() {
        var f = createTemporaryObject(font, null)
        var changes = 0
        f.fontChanged.connect(function() { changes++ })
        f.family = f.family
        f.kerning = f.kerning
        compare(changes, 2)
    }
}
