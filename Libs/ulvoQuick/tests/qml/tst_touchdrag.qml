import QtQuick 2.15
import QtTest 1.2
import ulvoQuick 1.0

// The touch drag items as QML sees them; their drags are driven by the
// touch list and tested on the classes themselves.
TestCase {
    name: "ulvoQuickTouchDrag"

    Component { id: handle; ULVOTouchDragHandle {} }
    Component { id: zone; ULVOTouchDropZone {} }

    function test_handleDefaultsAndChanges() {
        var h = createTemporaryObject(handle, null)
        compare(h.isDragged, false)
        compare(h.isTouchInSourceItem, false)
        compare(h.dragAxis, Drag.XAndYAxis)
        compare(h.origin, null)
        var changes = 0
        h.hotSpotChanged.connect(function() { changes++ })
        h.hotSpot = Qt.point(0, 0)
        h.hotSpot = Qt.point(4, 2)
        compare(changes, 1)
        h.dragAxis = Drag.YAxis
        compare(h.dragAxis, ULVOTouchDragHandle.YAxis)
    }

    function test_zoneKeysSignalOnlyOnChange() {
        var z = createTemporaryObject(zone, null)
        compare(z.containsDrag, false)
        var changes = 0
        z.dropKeysChanged.connect(function() { changes++ })
        z.dropKeys = ["a", "b"]
        z.dropKeys = ["a", "b"]
        z.dropKeys = ["b"]
        compare(changes, 2)
    }
}
