import QtQuick 2.15
import QtTest 1.2
import ulvoQuick 1.0

TestCase {
    name: "ulvoSvgItem"
    width: 240
    height: 120
    when: windowShown

    property int trees: 0
    property int sources: 0

    ULVOSvgItem {
        id: icon
        width: 240
        height: 120
        source: "../svg/two.svg"
        onNodesChanged: trees++
        onSourceChanged: sources++
        ULVOSvgNode { id: left; nodeId: "a" }
        ULVOSvgNode { id: right; nodeId: "b"; fillColor: "blue" }
        ULVOSvgNode { id: nowhere; nodeId: "no such id" }
    }

    function test_1_documentIsShown() {
        tryCompare(icon, "sourceSize", Qt.size(24, 24))
        compare(trees, 1)
        tryCompare(left, "fillColor", Qt.rgba(1, 0, 0, 1))
        compare(right.fillColor, Qt.rgba(0, 0, 1, 1))
        tryCompare(left, "boundingBox", Qt.rect(0, 0, 12, 24))
        compare(nowhere.boundingBox, Qt.rect(0, 0, 0, 0))
    }

    function test_2_sameSourceIsNotRebuilt() {
        var before = sources
        icon.source = icon.source
        compare(sources, before + 1)
        waitForRendering(icon)
        compare(trees, 1)
    }

    function test_3_strokeAndGradientsAreReachable() {
        verify(left.stroke !== null)
        compare(left.stroke.width, 1)
        left.stroke.dashPattern = [2, 1]
        compare(left.stroke.dashPattern.length, 2)
        verify(left.fillGradient !== null && left.strokeGradient !== null)
        left.fillGradient.type = ULVOGradient.Radial
        compare(left.fillGradient.type, ULVOGradient.Radial)
    }

    function test_4_uncreatableTypesSayWhy() {
        var failed = false
        try {
            Qt.createQmlObject("import ulvoQuick 1.0; ULVOStroke {}", icon)
        } catch (e) {
            failed = String(e.qmlErrors[0].message).indexOf("Used by ulvoSvgNodeItem") >= 0
        }
        verify(failed)
    }
}
