import QtQuick 2.9
import QtTest 1.2
import "qrc:/Skins/DesktopCommon/Items/Flipable"
import "qrc:/Skins/DesktopCommon/Items/GlowingText"
import "qrc:/Skins/DesktopCommon/Items/MilkGlassPane"

// What the shared controls with graphical effects draw, read back pixel by
// pixel: they need OpenGL (an X server of its own, Mesa's software driver).
Item {
    id: top
    width: 400
    height: 300

    Component {
        id: card
        FlipCard {
            width: 100; height: 60
            duration: 60
            front: Rectangle { anchors.fill: parent; color: "#ff0000" }
            back: Rectangle { anchors.fill: parent; color: "#0000ff" }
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

    TestCase {
        name: "ItemEffects"
        when: windowShown

        function grabbed(item) {
            waitForRendering(item)
            return grabImage(item)
        }
        function channels(image, x, y) {
            var c = image.pixel(Math.round(x), Math.round(y))
            return [Math.round(c.r * 255), Math.round(c.g * 255), Math.round(c.b * 255)]
        }

        function test_aTurnedCardShowsItsBack() {
            var c = createTemporaryObject(card, top)
            var front = channels(grabbed(c), 50, 30)
            verify(front[0] > 200 && front[2] < 50, front)
            c.flipped = true
            tryCompare(c, "turning", false)
            var back = channels(grabbed(c), 50, 30)
            verify(back[2] > 200 && back[0] < 50, back)
        }

        function test_litTextGlowsBeyondItsLetters() {
            var g = createTemporaryObject(glowing, top)
            // The most green (over red) in the band above the letters, on
            // the window's white.
            function aboveLetters(image) {
                var most = 0
                for (var x = 4; x < g.width - 4; ++x) {
                    var c = channels(image, x, g.glowRadius - 2)
                    most = Math.max(most, c[1] - c[0])
                }
                return most
            }
            compare(aboveLetters(grabbed(g)), 0)
            g.glowing = true
            verify(aboveLetters(grabbed(g)) > 0, "the glow reaches beyond the letters")
        }

        function test_milkGlassBlursWhatLiesUnderIt() {
            var scene = createTemporaryObject(glass, top)
            var shot = grabbed(scene)
            // Outside the pane the halves stay sharp.
            compare(channels(shot, 20, 50), [0, 0, 0])
            compare(channels(shot, 180, 50), [255, 255, 255])
            // Under it the edge between them is a blur: grey on both sides.
            var left = channels(shot, 95, 50)[0]
            var right = channels(shot, 105, 50)[0]
            verify(left > 20 && left < 235, left)
            verify(right > 20 && right < 235, right)
            verify(right > left)
            // A tint veils it.
            scene.pane.tint = "#ff0000"
            shot = grabbed(scene)
            compare(channels(shot, 100, 50), [255, 0, 0])
        }
    }
}
