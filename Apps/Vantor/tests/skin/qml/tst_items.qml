import QtQuick 2.9
import QtTest 1.2
import "qrc:/Skins/DesktopCommon/Items/ColorPicker"
import "qrc:/Skins/DesktopCommon/Items/Flipable"
import "qrc:/Skins/DesktopCommon/Items/GlowingText"
import "qrc:/Skins/DesktopCommon/Items/MilkGlassPane"
import "qrc:/Skins/DesktopCommon/Items/RejectedHint"
import "qrc:/Skins/DesktopCommon/Items/Sliders"

// The shared controls in the real engine, driven by the pointer and the
// keys (what the effects draw is checked with OpenGL in qml-gl).
Item {
    id: top
    width: 400
    height: 300

    Component {
        id: picker
        ColorPicker {
            colors: ["#ff0000", "#00ff00", "#0000ff", "#ffff00", "#00ffff", "#ff00ff"]
            names: ["Red", "Green"]
            columns: 3
        }
    }
    Component {
        id: card
        FlipCard {
            width: 100; height: 60
            duration: 60
            property int frontClicks: 0
            property int backClicks: 0
            front: Rectangle {
                anchors.fill: parent; color: "#ff0000"
                MouseArea { anchors.fill: parent; onClicked: parent.parent.frontClicks++ }
            }
            back: Rectangle {
                anchors.fill: parent; color: "#0000ff"
                MouseArea { anchors.fill: parent; onClicked: parent.parent.backClicks++ }
            }
        }
    }
    Component { id: glowing; GlowingText { text: "128.00"; color: "#00ff00"; font.pixelSize: 20 } }
    Component {
        id: glass
        Item {
            width: 200; height: 100
            property alias pane: pane
            // Sharp halves, black and white, under the pane.
            Row {
                id: stripes
                Rectangle { width: 100; height: 100; color: "#000000" }
                Rectangle { width: 100; height: 100; color: "#ffffff" }
            }
            MilkGlassPane {
                id: pane
                source: stripes
                x: 50; width: 100; height: 100
                blurRadius: 40
                tint: "transparent"
                borderColor: "transparent"
            }
        }
    }
    Component { id: hint; Item { width: 200; height: 80; property alias hint: h; RejectedHint { id: h; duration: 80 } } }
    Component { id: slider; Slider { width: 200; height: 20 } }
    Component { id: upright; Slider { width: 20; height: 200 } }

    TestCase {
        name: "Items"
        when: windowShown

        function test_colorPickerPicksByClickAndByKeys() {
            var p = createTemporaryObject(picker, top)
            compare(p.rows, 2)
            compare(p.currentIndex, -1)
            var picked = []
            p.picked.connect(function(index, color) { picked.push([index, color.toString()]) })
            var swatch = findChild(p, "swatch4")
            mouseClick(swatch)
            compare(p.currentIndex, 4)
            compare(picked, [[4, "#00ffff"]])
            // The keys move the mark through the rows, Return picks it.
            p.forceActiveFocus()
            keyClick(Qt.Key_Up)
            compare(p.highlightedIndex, 1)
            keyClick(Qt.Key_Left)
            keyClick(Qt.Key_Left)
            keyClick(Qt.Key_Left)
            compare(p.highlightedIndex, 0, "the mark stays inside the palette")
            keyClick(Qt.Key_Return)
            compare(p.currentIndex, 0)
            compare(picked[1], [0, "#ff0000"])
            compare(p.nameOf(0), "Red")
            compare(p.nameOf(5), "Colour 6")
            // The picked swatch is framed.
            verify(findChild(p, "swatch0").border.width > findChild(p, "swatch5").border.width)
        }

        function test_colorPickerWithoutColoursPicksNothing() {
            var p = createTemporaryObject(picker, top, { colors: [] })
            compare(p.count, 0)
            p.forceActiveFocus()
            keyClick(Qt.Key_Right)
            keyClick(Qt.Key_Space)
            compare(p.currentIndex, -1)
            compare(p.highlightedIndex, -1)
        }

        function test_flipCardTurnsAndOnlyTheShownFaceTakesThePointer() {
            var c = createTemporaryObject(card, top)
            var turned = []
            c.turned.connect(function(back) { turned.push(back) })
            mouseClick(c)
            compare(c.frontClicks, 1)
            c.flip()
            tryCompare(c, "turning", false)
            compare(turned, [true])
            compare(c.side, Flipable.Back)
            mouseClick(c)
            compare(c.backClicks, 1)
            compare(c.frontClicks, 1, "the hidden face takes no click")
            c.flipped = false
            tryCompare(c, "turning", false)
            compare(turned, [true, false])
            compare(c.side, Flipable.Front)
        }

        function test_glowingTextGlowsOnlyWhenLitAndPulses() {
            var g = createTemporaryObject(glowing, top)
            var glow = findChild(g, "glow")
            verify(!glow.visible)
            // The glow has room around the letters.
            verify(g.implicitWidth >= g.contentWidth + 2 * g.glowRadius)
            g.glowing = true
            verify(glow.visible)
            compare(glow.color, g.color)
            g.pulsing = true
            tryVerify(function() { return glow.opacity < 0.9 }, 2000, "a pulsing glow dims")
            g.pulsing = false
            tryCompare(glow, "opacity", 1)
            g.glowStrength = 0.5
            compare(glow.opacity, 0.5)
        }

        function test_milkGlassShowsThePartOfItsSourceUnderIt() {
            var scene = createTemporaryObject(glass, top)
            compare(scene.pane.underPane(), Qt.rect(50, 0, 100, 100))
            scene.pane.x = 20
            scene.pane.y = 10
            compare(scene.pane.underPane(), Qt.rect(20, 10, 100, 100))
            scene.pane.source = null
            verify(!findChild(scene.pane, "milkGlassBlur").visible)
            verify(findChild(scene.pane, "milkGlassTint").visible)
        }

        function test_rejectedHintShowsTheReasonThenFades() {
            var h = createTemporaryObject(hint, top).hint
            verify(!h.shown)
            h.show("Tracks cannot be dropped here")
            verify(h.shown)
            compare(h.text, "Tracks cannot be dropped here")
            verify(findChild(h, "rejectedHintLabel").visible)
            tryCompare(h, "shown", false, 2000)
            h.show()
            verify(h.shown)
            compare(h.text, "Tracks cannot be dropped here", "shown again with the same reason")
            h.hide()
            verify(!h.shown)
        }

        function test_sliderGrowsRightAndUpAndStepsWithTheKeys_data() {
            return [
                { tag: "horizontal", component: slider, right: true },
                { tag: "vertical", component: upright, right: false }
            ]
        }
        function test_sliderGrowsRightAndUpAndStepsWithTheKeys(data) {
            var p = SkinState.normalized("/Test/Slider/" + data.tag, 0.5)
            var s = createTemporaryObject(data.component, top, { prop: p })
            verify(s.enabled)
            var handle = findChild(s, "sliderHandle")
            // At 0.5 the handle is in the middle; more moves it right (or up).
            var middle = data.right ? handle.x : handle.y
            p.translator.value = 0.8
            if (data.right)
                verify(handle.x > middle)
            else
                verify(handle.y < middle)
            s.forceActiveFocus()
            keyClick(data.right ? Qt.Key_Right : Qt.Key_Up)
            fuzzyCompare(p.translator.value, 0.85, 1e-5)
            keyClick(Qt.Key_PageDown)
            fuzzyCompare(p.translator.value, 0.6, 1e-5)
            keyClick(Qt.Key_End)
            fuzzyCompare(p.translator.value, 1.0, 1e-5)
            keyClick(Qt.Key_Up)
            fuzzyCompare(p.translator.value, 1.0, 1e-5)
            // A drag towards the high end raises it, a double click resets it.
            p.translator.value = 0.5
            s.dragBy(data.right ? 10 : -10, 0)
            fuzzyCompare(p.translator.value, 0.6, 1e-5)
            mouseDoubleClickSequence(s)
            fuzzyCompare(p.translator.value, 0.5, 1e-5)
            var lit = findChild(s, "sliderLit")
            if (data.right)
                fuzzyCompare(lit.width, s.width * 0.5, 0.5)
            else
                fuzzyCompare(lit.height, s.height * 0.5, 0.5)
        }

        function test_sliderWithoutPropertyIsDisabled() {
            var s = createTemporaryObject(slider, top)
            verify(!s.enabled)
            s.forceActiveFocus()
            keyClick(Qt.Key_Right)
        }
    }
}
