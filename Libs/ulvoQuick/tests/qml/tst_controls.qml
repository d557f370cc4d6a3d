import QtQuick 2.15
import QtTest 1.2
import ulvoQuick 1.0

Item {
    id: scene
    width: 400
    height: 300

    Component { id: cycleButton; ULVOCycleButton { width: 40; height: 20 } }
    Component { id: autoButton; ULVOAutoButton { width: 40; height: 20 } }
    Component { id: plainButton; ULVOButton { width: 40; height: 20 } }
    Component {
        id: stackedButton
        ULVOToggleButton {
            width: 40; height: 20
            ULVOButtonLayer {
                content: Component {
                    Rectangle {
                        property color upColor: "#101010"
                        property color downColor: "#202020"
                        property color upHoverColor: "#303030"
                        property color downHoverColor: "#404040"
                        property color inactiveColor: "#505050"
                        property color flashColor: "#ff0000"
                    }
                }
            }
        }
    }
    Component { id: knob; ULVOKnob { width: 40; height: 40 } }
    Component {
        id: svgKnob
        ULVOKnob {
            width: 40; height: 40
            property alias knobLayer: svgLayer
            ULVOSvgKnobLayer {
                id: svgLayer
                angleOffset: 30
                normalizedCoronaAnchorPos: 0.5
                content: Component {
                    ULVOSvgItem {
                        width: 40; height: 40
                        ULVOSvgNode { nodeId: "Needle" }
                        ULVOSvgNode { nodeId: "CenterDial" }
                        ULVOSvgNode { nodeId: "Corona" }
                        ULVOSvgNode { nodeId: "SoftNeedle" }
                    }
                }
            }
        }
    }
    Component { id: slider; ULVOSlider { width: 200; height: 20 } }
    Component { id: switchItem; ULVOSwitch { width: 90; height: 20 } }
    Component {
        id: meter
        ULVOMeter {
            width: 10; height: 120
            property alias peakLayer: peakLayer
            property alias gridLayer: gridLayer
            ULVOPeakMeterLayer { id: peakLayer; content: Component { Rectangle { color: "red" } } }
            ULVOGridMeterLayer { id: gridLayer; content: Component { Rectangle { color: "gray" } } }
        }
    }
    Component {
        id: levelMeter
        ULVOMeter {
            width: 10; height: 120
            property alias level: level
            ULVOMeterLayer { id: level; content: Component { Rectangle { color: "green" } } }
        }
    }
    Component {
        id: scrolled
        Item {
            width: 110; height: 100
            property alias flick: flick
            property alias bar: bar
            Flickable { id: flick; width: 100; height: 100; contentHeight: 1000; Item { width: 100; height: 1000 } }
            ULVOScrollBar { id: bar; x: 100; width: 10; height: 100; delegate: flick }
        }
    }
    Component { id: textField; ULVOTextInputField { width: 100; height: 20 } }
    Component { id: tooltip; Item { ULVOTooltip { title: "T" } } }
    Component { id: delayedAction; ULVODelayedAction { actionDelay: 50; animationDelay: 20 } }

    SignalSpy { id: spy }

    TestCase {
        name: "ulvoQuickControls"
        when: windowShown

        property int pathCount: 0
        function path(kind) { return "/Test/Controls/" + kind + "/" + (++pathCount) }

        function test_cycleButtonWrapsBothWays() {
            var p = TestState.stringList(path("cycle"), ["a", "b", "c"], 2)
            var b = createTemporaryObject(cycleButton, scene, { prop: p })
            verify(b.enabled)
            mouseClick(b)
            compare(p.translator.index, 0)
            mouseClick(b, 5, 5, Qt.RightButton)
            compare(p.translator.index, 2)
            mouseClick(b, 5, 5, Qt.RightButton)
            compare(p.translator.index, 1)
        }

        function test_autoButtonPerType_data() {
            return [
                { tag: "integer", type: "integer", pressed: 1, released: 0, clicked: 0 },
                { tag: "two-state on click", type: "twoState", pressed: false, released: true, clicked: true },
                { tag: "two-state on press", type: "twoState", onPress: true, pressed: true, released: true, clicked: true },
                { tag: "hold", type: "hold", pressed: true, released: false, clicked: false },
            ]
        }
        function test_autoButtonPerType(data) {
            var p = data.type === "integer" ? TestState.integer(path("auto"), 0, 0, 1)
                : data.type === "hold" ? TestState.hold(path("auto")) : TestState.twoState(path("auto"), false)
            var b = createTemporaryObject(autoButton, scene, { prop: p, toggleOnPressed: !!data.onPress })
            var read = function() { return data.type === "integer" ? p.translator.value : p.translator.state }
            mousePress(b)
            compare(read(), data.pressed)
            mouseRelease(b)
            compare(read(), data.released)
            if (data.type !== "integer" && data.type !== "hold") {
                // The release above made the click of a two-state button.
                compare(read(), data.clicked)
            }
        }

        function test_autoButtonTriggersAndIgnoresUnknownTypes() {
            var t = TestState.trigger(path("trigger"))
            var b = createTemporaryObject(autoButton, scene, { prop: t })
            spy.clear(); spy.target = t.translator; spy.signalName = "toggled"
            mousePress(b)
            verify(spy.count > 0)
            mouseRelease(b)
            var n = TestState.normalized(path("unsupported"), 0.25)
            var other = createTemporaryObject(autoButton, scene, { prop: n })
            ignoreWarning(/ULVOAutoButton does not yet support type 0/)
            mouseClick(other)
            fuzzyCompare(n.translator.value, 0.25, 1e-6)
        }

        function test_shiftAndAltChooseTheirProperty_data() {
            return [ { tag: "shift", modifier: Qt.ShiftModifier }, { tag: "alt", modifier: Qt.AltModifier } ]
        }
        function test_shiftAndAltChooseTheirProperty(data) {
            var p = TestState.twoState(path("main"), false)
            var alternative = TestState.twoState(path("alt"), false)
            var props = { prop: p }
            props[data.modifier === Qt.ShiftModifier ? "shiftProp" : "altProp"] = alternative
            var b = createTemporaryObject(autoButton, scene, props)
            mouseClick(b, 5, 5, Qt.LeftButton, data.modifier)
            compare(alternative.translator.state, true)
            compare(p.translator.state, false)
            mouseClick(b)
            compare(p.translator.state, true)
        }

        function test_buttonStateRuleOrder() {
            var none = createTemporaryObject(plainButton, scene)
            verify(!none.enabled)
            var states = []
            none.buttonStateChanged.connect(function(s) { states.push(s) })
            none.setButtonState(true)
            compare(states[0], "Inactive")

            var p = TestState.twoState(path("state"), false)
            var b = createTemporaryObject(plainButton, scene, { prop: p })
            var seen = []
            b.buttonStateChanged.connect(function(s) { seen.push(s) })
            b.setButtonState(true)
            compare(seen[seen.length - 1], "HoverOnUp")
            b.setButtonState(false)
            compare(seen[seen.length - 1], "Up")
            p.translator.state = true
            b.setButtonState(true)
            compare(seen[seen.length - 1], "HoverOnDown")
            b.setButtonState(false)
            compare(seen[seen.length - 1], "Down")
            b.keepButtonStateWhenDisabled = true
            b.prop = null
            compare(seen[seen.length - 1], "Up")
        }

        function test_flashingButtonLayerShowsTheFlashColour() {
            var p = TestState.twoState(path("flash"), false)
            var b = createTemporaryObject(stackedButton, scene, { prop: p })
            var layerItem = b.children[0].item
            verify(layerItem)
            compare(layerItem.color, layerItem.upColor)
            p.translator.flashing = true
            compare(layerItem.color, layerItem.flashColor)
            p.translator.flashing = false
            compare(layerItem.color, layerItem.upColor)
            mouseClick(b)
            compare(p.translator.state, true)
        }

        function test_knobWheelAmounts_data() {
            return [
                { tag: "mouse notch", angle: 120, pixel: 0, change: 0.01 },
                { tag: "mouse notch down", angle: -120, pixel: 0, change: -0.01 },
                { tag: "touchpad", angle: 10, pixel: 10, change: 0.05 },
                { tag: "no vertical angle", angle: 0, pixel: 10, change: 0 },
            ]
        }
        function test_knobWheelAmounts(data) {
            var p = TestState.normalized(path("knob"), 0.5)
            var k = createTemporaryObject(knob, scene, { prop: p })
            k.wheelBy(data.angle, data.pixel, 0)
            fuzzyCompare(p.translator.value, 0.5 + data.change, 1e-5)
        }

        function test_knobRealWheelNotch() {
            var p = TestState.normalized(path("knob"), 0.5)
            var k = createTemporaryObject(knob, scene, { prop: p })
            mouseWheel(k, 10, 10, 0, 120)
            fuzzyCompare(p.translator.value, 0.51, 1e-5)
        }

        function test_knobStepModeStepsBeyondFivePixels() {
            var p = TestState.integer(path("steps"), 0, 0, 10)
            var k = createTemporaryObject(knob, scene, { prop: p, steps: 1 })
            k.setValue(3, false)
            compare(p.translator.unnormalized, 0)
            k.setValue(2, false)
            compare(p.translator.unnormalized, 0)
            k.setValue(1, false)
            compare(p.translator.unnormalized, 1)
            k.setValue(-6, false)
            k.setValue(-6, false)
            compare(p.translator.unnormalized, 0)
        }

        function test_knobDoubleClickResetsAndInvertedReports() {
            var p = TestState.normalized(path("knob"), 0.2)
            var k = createTemporaryObject(knob, scene, { prop: p, inverted: true })
            fuzzyCompare(k.value, 0.8, 1e-5)
            var reported = -1
            k.knobValueChanged.connect(function(v) { reported = v })
            p.translator.value = 0.3
            fuzzyCompare(reported, 0.7, 1e-5)
            mouseDoubleClickSequence(k)
            fuzzyCompare(p.translator.value, 0.5, 1e-5)
        }

        function test_svgKnobLayerTurnsItsElements() {
            var p = TestState.normalized(path("svgknob"), 0.5)
            var k = createTemporaryObject(svgKnob, scene, { prop: p })
            var l = k.knobLayer
            verify(l.item)
            fuzzyCompare(l.node("Needle").rotation, 0, 1e-4)
            p.translator.value = 1
            fuzzyCompare(l.node("Needle").rotation, 150, 1e-4)
            fuzzyCompare(l.node("CenterDial").rotation, 150, 1e-4)
            fuzzyCompare(l.node("Corona").stroke.dashOffset, 22.5, 1e-4)
            fuzzyCompare(l.node("Corona").rotation, 135, 1e-4)
            p.translator.value = 0.2
            fuzzyCompare(l.node("Corona").stroke.dashOffset, 45 * 45 / 64, 1e-4)
            fuzzyCompare(l.node("Corona").rotation, 54, 1e-4)
            // However finely the knob turns, the corona takes few distinct offsets.
            var offsets = {}
            for (var i = 0; i <= 1000; ++i) {
                p.translator.value = i / 1000
                offsets[l.node("Corona").stroke.dashOffset] = true
            }
            verify(Object.keys(offsets).length <= 65, Object.keys(offsets).length)
            compare(l.node("SoftNeedle").opacity, 0)
        }

        function test_controlWithoutPropertyIsDisabled() {
            var k = createTemporaryObject(knob, scene)
            verify(!k.enabled)
            compare(k.value, 0)
            var s = createTemporaryObject(slider, scene)
            verify(!s.enabled)
        }

        function test_draggingHorizontalSliderRightLowersIt() {
            var p = TestState.normalized(path("slider"), 0.5)
            var s = createTemporaryObject(slider, scene, { prop: p })
            verify(s.horizontal)
            // The mouse area measures the moved distance (positive to the right) from the real cursor.
            s.dragBy(20, 0)
            fuzzyCompare(p.translator.value, 0.3, 1e-5)
            s.dragBy(-10, Qt.ControlModifier)
            fuzzyCompare(p.translator.value, 0.301, 1e-5)
        }

        function test_switchSections() {
            var one = createTemporaryObject(switchItem, scene, { prop: TestState.stringList(path("switch"), ["only"], 0) })
            verify(!one.enabled)
            var p = TestState.stringList(path("switch"), ["a", "b", "c"], 0)
            var s = createTemporaryObject(switchItem, scene, { prop: p })
            verify(s.enabled)
            mouseClick(s, 80, 10)
            compare(p.translator.index, 2)
            p.translator.index = 1
            compare(s.currentSection, 1)
        }

        function test_peakHoldsThenJumps() {
            var p = TestState.normalized(path("volume"), 0)
            var m = createTemporaryObject(meter, scene, { pVolume: p })
            p.translator.value = 0.8
            fuzzyCompare(m.peakLayer.peak, 0.8, 1e-5)
            var fell = Date.now()
            p.translator.value = 0.2
            fuzzyCompare(m.peakLayer.peak, 0.8, 1e-5)
            tryVerify(function() { return Math.abs(m.peakLayer.peak - 0.2) < 1e-5 }, 10000)
            verify(Date.now() - fell >= 950)
        }

        function test_meterShowsItsContentUpToTheVolume() {
            var p = TestState.normalized(path("volume"), 0.25)
            var m = createTemporaryObject(levelMeter, scene, { pVolume: p })
            var shown = m.level.children[0]
            verify(shown.clip)
            fuzzyCompare(shown.height, 30, 1e-4)
            fuzzyCompare(shown.mapToItem(m, 0, 0).y, 90, 1e-4)
            // The content keeps the meter's size and place.
            compare(m.level.item.height, 120)
            fuzzyCompare(m.level.item.mapToItem(m, 0, 0).y, 0, 1e-4)
            p.translator.value = 2
            fuzzyCompare(shown.height, 120, 1e-4)
            p.translator.value = 0
            compare(shown.height, 0)
        }

        function test_gridLines() {
            var m = createTemporaryObject(meter, scene, { pVolume: TestState.normalized(path("volume"), 0.5) })
            var lines = []
            for (var i = 0; i < m.gridLayer.children.length; ++i)
                if (m.gridLayer.children[i].sourceComponent !== undefined)
                    lines.push(m.gridLayer.children[i])
            compare(lines.length, 6)
            lines.sort(function(a, b) { return a.y - b.y })
            for (var j = 0; j < 6; ++j)
                fuzzyCompare(lines[j].y, 1 + Math.pow(j / 6, 2) * 120, 1e-4)
        }

        function test_scrollBarSnapsNearItsEnds() {
            var v = createTemporaryObject(scrolled, scene)
            verify(v.bar.visible)
            mouseClick(v.bar, 5, 95)
            compare(v.flick.contentY, 900)
            mouseClick(v.bar, 5, 5)
            compare(v.flick.contentY, 0)
            mouseClick(v.bar, 5, 50)
            verify(v.flick.contentY > 0 && v.flick.contentY < 900)
        }

        function test_textInputStoresRestoresRefuses() {
            var p = TestState.stringList(path("text"), ["abc", "def"], 0)
            var f = createTemporaryObject(textField, scene, { prop: p, allowEmptyString: false })
            compare(f.text, "abc")
            f.forceActiveFocus()
            f.selectAll()
            keyClick(Qt.Key_Delete)
            keyClick(Qt.Key_Return)
            verify(!f.activeFocus)
            compare(p.translator.string, "abc")
            compare(f.text, "abc")

            f.forceActiveFocus()
            f.text = "def"
            keyClick(Qt.Key_Enter)
            verify(!f.activeFocus)
            compare(p.translator.index, 1)

            spy.clear(); spy.target = f; spy.signalName = "rejected"
            f.forceActiveFocus()
            f.text = "abc"
            keyClick(Qt.Key_Escape)
            compare(spy.count, 1)
            verify(!f.activeFocus)
            compare(f.text, "def")
            compare(p.translator.index, 1)
        }

        function test_tooltipIsFoundByName() {
            var holder = createTemporaryObject(tooltip, scene)
            compare(holder.children[0].objectName, "Tooltip")
            compare(holder.children[0].title, "T")
        }

        function test_delayedActionEmitsAndStops() {
            var target = createTemporaryObject(plainButton, scene)
            var d = createTemporaryObject(delayedAction, scene, { animationItem: target })
            spy.clear(); spy.target = d; spy.signalName = "action"
            d.start()
            verify(d.running)
            spy.wait(2000)
            compare(target.opacity, 1)
            d.start()
            d.enabled = false
            verify(!d.running)
            compare(target.opacity, 1)
        }
    }
}
