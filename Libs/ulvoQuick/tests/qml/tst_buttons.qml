import QtQuick 2.15
import QtTest 1.2
import ulvoQuick 1.0

// The buttons' C++ bases as QML uses them: layers that load, size, mirror
// and override the state functions, and QML's own values on a button.
Item {
    id: scene
    width: 300
    height: 200

    Component { id: red; Rectangle { color: "red"; width: 10; height: 6 } }
    Component { id: green; Rectangle { color: "green"; width: 10; height: 6 } }
    Component { id: blue; Rectangle { color: "blue"; width: 10; height: 6 } }
    Component { id: mirrorable; Image { } }

    Component {
        id: componentButton
        ULVOToggleButton {
            width: 40; height: 20
            property alias buttonLayer: layer
            ULVOComponentButtonLayer {
                id: layer
                content: QtObject {
                    property Component up: red
                    property Component down: green
                    property Component flash: blue
                }
            }
        }
    }

    Component {
        id: layoutButton
        ULVOButton {
            width: 40; height: 20
            property alias filled: filled
            property alias margined: margined
            property alias icon: icon
            property alias anchored: anchored
            ULVOSimpleButtonLayer { id: filled; content: red }
            ULVOSimpleButtonLayer { id: margined; anchors.margins: 3; content: red }
            ULVOIconButtonLayer { id: icon; content: red }
            ULVOSimpleButtonLayer { id: anchored; anchors.left: parent.left; width: 7; height: 5; content: red }
            property alias sized: sized
            ULVOSimpleButtonLayer { id: sized; anchors.fill: undefined; x: 2; width: 9; height: 4; content: red }
        }
    }

    Component {
        id: loadingButton
        ULVOButton {
            width: 40; height: 20
            property alias buttonLayer: layer
            ULVOSimpleButtonLayer {
                id: layer
                property int loads: 0
                onLoaded: loads++
                active: false
                content: red
            }
        }
    }

    // Its item loads another content as it completes.
    Component { id: reloading; Rectangle { color: "red"; Component.onCompleted: parent.content = green } }
    Component {
        id: reloadingButton
        ULVOButton {
            width: 40; height: 20
            property alias buttonLayer: layer
            ULVOSimpleButtonLayer { id: layer; property int loads: 0; onLoaded: loads++; content: reloading }
        }
    }

    Component { id: qmlTranslator; QtObject { property bool state: true; property bool flashing: true; property bool editable: true } }
    Component { id: qmlProperty; QtObject { property QtObject translator: null } }

    property QtObject otherProp: null
    Component {
        id: overridingToggle
        ULVOToggleButton {
            width: 40; height: 20
            property var states: []
            property alias buttonLayer: layer
            function setButtonState(hover) { states.push(hover) }
            function selectPropertyFromMouseEvent(mouse) { return scene.otherProp }
            ULVOSimpleButtonLayer { id: layer; content: red }
        }
    }
    Component {
        id: replacingToggle
        ULVOToggleButton {
            width: 40; height: 20
            property var toggles: []
            function toggleSelected(mouse) { toggles.push(mouse.modifiers) }
        }
    }
    Component {
        id: overridingColors
        ULVOButton {
            width: 40; height: 20
            property alias buttonLayer: layer
            ULVOButtonLayer {
                id: layer
                function stateColor(state) { return state === "Down" ? "#00ffff" : "#ff00ff" }
                function flashingShown() { return false }
                content: Component {
                    Rectangle {
                        property color upColor: "#101010"
                        property color downColor: "#202020"
                        property color flashColor: "#ff0000"
                    }
                }
            }
        }
    }

    Component {
        id: overridingButton
        ULVOButton {
            width: 40; height: 20
            property alias buttonLayer: layer
            ULVOBasicButtonLayer {
                id: layer
                property var states: []
                property var flashes: []
                content: red
                function setState(newState) { states.push(newState); currentButtonState = newState }
                function setFlashState(newFlashState) { flashes.push(newFlashState) }
            }
        }
    }

    Component {
        id: mirroredButton
        ULVOButton {
            width: 40; height: 20
            property alias buttonLayer: layer
            ULVOSimpleButtonLayer { id: layer; mirrorContent: true; content: mirrorable }
        }
    }

    Component { id: toggle; ULVOToggleButton { width: 40; height: 20 } }
    Component {
        id: layeredToggle
        ULVOToggleButton {
            width: 40; height: 20
            property alias filled: filled
            ULVOSimpleButtonLayer { id: filled; content: red }
        }
    }
    property QtObject sharedProp: null
    Component { id: disabledFirst; ULVOToggleButton { width: 40; height: 20; enabled: false; prop: scene.sharedProp } }
    Component { id: stringList; ULVOStringListButton { width: 40; height: 20 } }
    Component {
        id: boundEnabled
        ULVOButton {
            width: 40; height: 20
            property bool allowed: false
            enabled: allowed
        }
    }

    // A skin's own values over the defaults, held for a while and let go.
    Component {
        id: lockedByBinding
        ULVOButton {
            width: 40; height: 20
            property bool locked: false
            property string lockedProperty: "enabled"
            property alias filled: filled
            Binding on enabled { value: false; when: locked && lockedProperty === "enabled" }
            Binding on hoverEnabled { value: false; when: locked && lockedProperty === "hoverEnabled" }
            ULVOSimpleButtonLayer { id: filled; content: red }
        }
    }
    Component {
        id: lockedByState
        ULVOButton {
            id: stated
            width: 40; height: 20
            property bool locked: false
            property string lockedProperty: "enabled"
            property alias filled: filled
            states: [
                State { name: "enabled"; when: stated.locked && stated.lockedProperty === "enabled"
                        PropertyChanges { target: stated; enabled: false } },
                State { name: "hoverEnabled"; when: stated.locked && stated.lockedProperty === "hoverEnabled"
                        PropertyChanges { target: stated; hoverEnabled: false } }
            ]
            ULVOSimpleButtonLayer { id: filled; content: red }
        }
    }
    Component {
        id: overriddenBelowEnabled
        EnabledToggle {
            width: 40; height: 20
            property var states: []
            property alias filled: filled
            function setButtonState(hover) { states.push(hover); filled.setState(hover ? "HoverOnUp" : "Up") }
            ULVOSimpleButtonLayer { id: filled; content: red }
        }
    }
    Component {
        id: contextWithOwnStates
        ULVOContext {
            width: 40; height: 20
            property var states: []
            function setButtonState(hover) { states.push(hover) }
        }
    }
    Component {
        id: toggleReadingClicks
        ULVOToggleButton {
            width: 40; height: 20
            property var seen: []
            onClicked: seen.push(prop.translator.state)
        }
    }

    // A toggle over a mouse area that hears the clicks passed on to it.
    Component {
        id: toggleOverArea
        Item {
            width: 40; height: 20
            property alias button: button
            property int clicksBelow: 0
            property bool handled: false
            MouseArea { anchors.fill: parent; onClicked: clicksBelow++ }
            ULVOToggleButton { id: button; anchors.fill: parent; propagateComposedEvents: true }
            Connections { target: handled ? button : null; function onClicked() { } }
        }
    }
    // The mouse area's rules for what is no click.
    Component {
        id: heldToggle
        ULVOToggleButton {
            width: 40; height: 20
            property int holds: 0
            property bool letGo: false
            onPressAndHold: { holds++; mouse.accepted = !letGo }
        }
    }
    Component {
        id: doubleClickedToggle
        ULVOToggleButton { width: 40; height: 20; property int doubles: 0; onDoubleClicked: doubles++ }
    }
    Component {
        id: looseLayer
        ULVOBasicButtonLayer {
            property var flashes: []
            content: red
            function setFlashState(newFlashState) { flashes.push(newFlashState) }
        }
    }

    TestCase {
        name: "ulvoQuickButtons"
        when: windowShown

        property int pathCount: 0
        function path(kind) { return "/Test/Buttons/" + kind + "/" + (++pathCount) }

        function test_componentLayerFollowsStateAndFlash() {
            var p = TestState.twoState(path("component"), false)
            var b = createTemporaryObject(componentButton, scene, { prop: p })
            var loads = 0
            b.buttonLayer.loaded.connect(function() { loads++ })
            compare(b.buttonLayer.item.color, "#ff0000")
            p.translator.state = true
            compare(b.buttonLayer.item.color, "#008000")
            compare(b.buttonLayer.currentButtonState, "Down")
            p.translator.flashing = true
            compare(b.buttonLayer.item.color, "#0000ff")
            p.translator.flashing = false
            compare(b.buttonLayer.item.color, "#008000")
            verify(loads >= 3)
        }

        function test_layersFillCentreOrKeepTheirAnchors() {
            var b = createTemporaryObject(layoutButton, scene)
            compare(Qt.rect(b.filled.x, b.filled.y, b.filled.width, b.filled.height), Qt.rect(0, 0, 40, 20))
            compare(b.filled.item.width, 40)
            compare(Qt.rect(b.margined.x, b.margined.y, b.margined.width, b.margined.height), Qt.rect(3, 3, 34, 14))
            compare(Qt.rect(b.icon.x, b.icon.y, b.icon.width, b.icon.height), Qt.rect(15, 7, 10, 6))
            compare(b.icon.item.width, 10)
            compare(Qt.rect(b.anchored.x, b.anchored.y, b.anchored.width, b.anchored.height), Qt.rect(0, 0, 7, 5))
            compare(b.anchored.item.width, 7)
            compare(Qt.rect(b.sized.x, b.sized.y, b.sized.width, b.sized.height), Qt.rect(2, 0, 9, 4))
            b.width = 60
            compare(b.filled.width, 60)
            compare(b.filled.item.width, 60)
            compare(b.icon.x, 25)
            compare(Qt.rect(b.sized.x, b.sized.y, b.sized.width, b.sized.height), Qt.rect(2, 0, 9, 4))
            // A size QML gives later also ends the filling.
            b.filled.width = 11
            b.width = 70
            compare(b.filled.width, 11)
            compare(b.filled.item.width, 11)
            compare(b.filled.height, 20)
        }

        function test_layerActiveAndSource() {
            var b = createTemporaryObject(loadingButton, scene)
            var l = b.buttonLayer
            compare(l.item, null)
            compare(l.status, ULVOButtonLayerBase.Null)
            l.active = true
            compare(l.item.color, "#ff0000")
            compare(l.status, ULVOButtonLayerBase.Ready)
            compare(l.loads, 1)
            l.active = false
            compare(l.item, null)
            compare(l.status, ULVOButtonLayerBase.Null)
            l.active = true
            l.source = "LayerContent.qml"
            compare(l.item.color, "#ffff00")
            compare(l.status, ULVOButtonLayerBase.Ready)
            l.source = "NoSuchContent.qml"
            compare(l.item, null)
            compare(l.status, ULVOButtonLayerBase.Error)
            // A component of QML's own replaces the file.
            l.sourceComponent = blue
            compare(l.source, "")
            compare(l.item.color, "#0000ff")
            compare(l.status, ULVOButtonLayerBase.Ready)
        }

        function test_reloadWhileTheItemCompletes() {
            var b = createTemporaryObject(reloadingButton, scene)
            compare(b.buttonLayer.item.color, "#008000")
            compare(b.buttonLayer.loads, 1)
            wait(0)
            b.width = 50
            compare(b.buttonLayer.item.width, 50)
        }

        function test_hoverFollowsVisibility() {
            var p = TestState.twoState(path("hover"), false)
            var b = createTemporaryObject(layoutButton, scene, { prop: p })
            mouseMove(b, 5, 5)
            tryCompare(b.filled, "currentButtonState", "HoverOnUp")
            b.visible = false
            compare(b.containsMouse, false)
            compare(b.filled.currentButtonState, "Up")
        }

        function test_pointerFollowedFromTheFirstHoverOrPress() {
            // Enabled only once its property comes: hover is followed from then on.
            var b = createTemporaryObject(layoutButton, scene)
            compare(b.hoverEnabled, false)
            b.prop = TestState.twoState(path("late"), false)
            compare(b.hoverEnabled, true)
            mouseMove(b, 5, 5)
            tryCompare(b.filled, "currentButtonState", "HoverOnUp")
            mouseMove(scene, 290, 190)
            tryCompare(b.filled, "currentButtonState", "Up")
            // The first press of a toggle button that never had hover: its click toggles, a press taken
            // away is undone.
            var t = createTemporaryObject(layeredToggle, scene,
                                          { hoverEnabled: false, prop: TestState.twoState(path("press"), false) })
            compare(t.enabled, true)
            mouseClick(t, 5, 5)
            compare(t.prop.translator.state, true)
            var u = createTemporaryObject(layeredToggle, scene,
                                          { hoverEnabled: false, prop: TestState.twoState(path("cancel"), false) })
            mousePress(u, 5, 5)
            compare(u.filled.currentButtonState, "Down")
            u.visible = false
            compare(u.pressed, false)
            compare(u.filled.currentButtonState, "Up")
            mouseRelease(scene, 290, 190)
            compare(u.prop.translator.state, false)
        }

        function test_goneObjectsAreNoticed_data() {
            return [ { tag: "property" }, { tag: "translator" } ]
        }

        function test_goneObjectsAreNoticed(data) {
            var t = qmlTranslator.createObject(scene)
            var holder = qmlProperty.createObject(scene, { translator: t })
            var b = createTemporaryObject(layoutButton, scene, { prop: holder })
            compare(b.enabled, true)
            compare(b.buttonActive, true)
            compare(b.flashState, true)
            var propChanges = 0
            b.propChanged.connect(function() { propChanges++ })
            if (data.tag === "property")
                holder.destroy()
            else
                t.destroy()
            tryCompare(b, "translator", null)
            compare(b.enabled, false)
            compare(b.buttonActive, false)
            compare(b.flashState, false)
            compare(b.filled.currentButtonState, "Inactive")
            if (data.tag === "property") {
                compare(propChanges, 1)
                t.destroy()
            } else {
                holder.destroy()
            }
        }

        function test_qmlFunctionsOverrideTheButtons_data() {
            return [
                { tag: "chosen property on click", onPress: false, replace: false },
                { tag: "chosen property on press", onPress: true, replace: false },
                { tag: "toggle on click", onPress: false, replace: true },
                { tag: "toggle on press", onPress: true, replace: true },
            ]
        }

        function test_qmlFunctionsOverrideTheButtons(data) {
            var p = TestState.twoState(path("overridden"), false)
            scene.otherProp = TestState.twoState(path("other"), false)
            var b = createTemporaryObject(data.replace ? replacingToggle : overridingToggle, scene,
                { prop: p, toggleOnPressed: data.onPress })
            if (!data.replace) {
                verify(b.states.length > 0)
                compare(b.buttonLayer.currentButtonState, "")
            }
            mouseClick(b, 5, 5, Qt.LeftButton, Qt.ShiftModifier)
            compare(p.translator.state, false)
            compare(scene.otherProp.translator.state, !data.replace)
            if (data.replace)
                compare(b.toggles, [Qt.ShiftModifier])
            scene.otherProp = null
        }

        function test_qmlFunctionsOverrideTheColours() {
            var p = TestState.twoState(path("colours"), false)
            var b = createTemporaryObject(overridingColors, scene, { prop: p })
            compare(b.buttonLayer.item.color, "#ff00ff")
            p.translator.state = true
            compare(b.buttonLayer.item.color, "#00ffff")
            p.translator.flashing = true
            compare(b.buttonLayer.item.color, "#00ffff")
        }

        function test_qmlFunctionsOverrideTheLayersState() {
            var p = TestState.twoState(path("override"), false)
            var b = createTemporaryObject(overridingButton, scene, { prop: p })
            var l = b.buttonLayer
            verify(l.states.length > 0)
            compare(l.states[l.states.length - 1], "Up")
            p.translator.state = true
            compare(l.states[l.states.length - 1], "Down")
            compare(l.currentButtonState, "Down")
            p.translator.flashing = true
            compare(l.flashes, ["Flashing"])
            l.handleFlashState = false
            p.translator.flashing = false
            compare(l.flashes, ["Flashing"])
        }

        function test_mirroredContent() {
            var b = createTemporaryObject(mirroredButton, scene)
            compare(b.buttonLayer.item.mirror, true)
        }

        function test_contentChangesAndLayersLeaving() {
            var b = createTemporaryObject(layoutButton, scene)
            var l = b.filled
            var changes = 0
            l.itemChanged.connect(function() { changes++ })
            var item = l.item
            l.content = red
            compare(l.item, item)
            compare(changes, 0)
            l.content = green
            compare(l.item.color, "#008000")
            compare(changes, 1)
            l.content = null
            compare(l.item, null)
            compare(changes, 2)
            // A layer that goes first no longer hears the button, nor does the button miss it.
            b.margined.destroy()
            wait(0)
            b.setButtonState(true)
            b.destroy()
            wait(0)
        }

        function test_pressedPropertyAndToggle_data() {
            return [
                { tag: "on click", onPress: false, afterPress: false },
                { tag: "on press", onPress: true, afterPress: true },
            ]
        }

        function test_pressedPropertyAndToggle(data) {
            var p = TestState.twoState(path("toggle"), false)
            var b = createTemporaryObject(toggle, scene, { prop: p, toggleOnPressed: data.onPress })
            mousePress(b)
            compare(p.translator.state, data.afterPress)
            compare(b.internal.pressedProp, data.onPress ? p : null)
            compare(b.pressed, true)
            mouseRelease(b)
            compare(p.translator.state, true)
            compare(b.internal.pressedProp, p)
            b.toggleSelected({ modifiers: 0 })
            compare(p.translator.state, false)
        }

        function test_stringListButtonIsActiveOnItsEntry() {
            var p = TestState.stringList(path("list"), ["a", "b", "c"], 0)
            var b = createTemporaryObject(stringList, scene, { prop: p, index: 2 })
            compare(b.buttonActive, false)
            mouseClick(b)
            compare(p.translator.index, 2)
            compare(b.buttonActive, true)
            p.translator.index = 1
            compare(b.buttonActive, false)
        }

        function test_defaultsComeBack_data() {
            return [
                { tag: "Binding on enabled", component: lockedByBinding, property: "enabled" },
                { tag: "Binding on hoverEnabled", component: lockedByBinding, property: "hoverEnabled" },
                { tag: "State on enabled", component: lockedByState, property: "enabled" },
                { tag: "State on hoverEnabled", component: lockedByState, property: "hoverEnabled" },
            ]
        }

        function test_defaultsComeBack(data) {
            var t = qmlTranslator.createObject(scene, { state: false, flashing: false })
            var holder = qmlProperty.createObject(scene, { translator: t })
            var b = createTemporaryObject(data.component, scene, { prop: holder, lockedProperty: data.property })
            compare(b.enabled, true)
            compare(b.hoverEnabled, true)
            // Held, twice over: the second time the default was put back by the first.
            for (var round = 0; round < 2; ++round) {
                b.locked = true
                compare(b[data.property], false)
                compare(b.enabled, data.property !== "enabled")
                b.locked = false
                compare(b.enabled, true)
                compare(b.hoverEnabled, true)
            }
            // Let go, both follow the translator again.
            t.editable = false
            compare(b.enabled, false)
            compare(b.hoverEnabled, false)
            compare(b.filled.currentButtonState, "Inactive")
            t.editable = true
            compare(b.enabled, true)
            compare(b.hoverEnabled, true)
            mouseMove(b, 5, 5)
            tryCompare(b.filled, "currentButtonState", "HoverOnUp")
            mouseMove(scene, 290, 190)
            tryCompare(b.filled, "currentButtonState", "Up")
            t.destroy()
            holder.destroy()
        }

        function test_qmlOverridesBelowAFileThatEnables_data() {
            return [
                { tag: "a skin's file", component: overriddenBelowEnabled },
                { tag: "a context", component: contextWithOwnStates },
            ]
        }

        function test_qmlOverridesBelowAFileThatEnables(data) {
            var b = createTemporaryObject(data.component, scene)
            compare(b.enabled, true)
            compare(b.states, [false])
            mouseMove(b, 5, 5)
            tryVerify(function() { return b.states.length > 1 && b.states[b.states.length - 1] === true })
            mouseMove(scene, 290, 190)
            tryVerify(function() { return b.states[b.states.length - 1] === false })
            if (data.component === overriddenBelowEnabled)
                compare(b.filled.currentButtonState, "Up")
        }

        function test_hoverFromQmlAndUnderTheCursor_data() {
            return [
                { tag: "hover enabled later from QML", later: true },
                { tag: "made under the cursor", later: false },
            ]
        }

        function test_hoverFromQmlAndUnderTheCursor(data) {
            var p = TestState.twoState(path("hovered"), false)
            mouseMove(scene, 5, 5)
            var b = createTemporaryObject(layeredToggle, scene,
                                          data.later ? { prop: p, hoverEnabled: false } : { prop: p })
            if (data.later) {
                mouseMove(b, 6, 6)
                compare(b.filled.currentButtonState, "Up")
                b.hoverEnabled = true
                mouseMove(b, 7, 7)
            }
            tryCompare(b.filled, "currentButtonState", "HoverOnUp")
            p.translator.state = true
            compare(b.filled.currentButtonState, "HoverOnDown")
            mouseMove(scene, 290, 190)
            tryCompare(b.filled, "currentButtonState", "Down")
        }

        function test_toggleRunsAfterEveryClickHandler() {
            var p = TestState.twoState(path("clicks"), false)
            var b = createTemporaryObject(toggleReadingClicks, scene, { prop: p })
            var before = []
            var after = []
            b.clicked.connect(function() { before.push(p.translator.state) })
            mouseClick(b, 5, 5)
            compare(p.translator.state, true)
            b.clicked.connect(function() { after.push(p.translator.state) })
            mouseClick(b, 5, 5)
            compare(p.translator.state, false)
            // Each handler saw the state before its click, whenever it was connected.
            compare(b.seen, [false, true])
            compare(before, [false, true])
            compare(after, [true])
            // A drag off the button before the release is no click.
            mousePress(b, 5, 5)
            mouseMove(scene, 290, 190)
            mouseRelease(scene, 290, 190)
            compare(p.translator.state, false)
            compare(b.seen.length, 2)
        }

        function test_aToggledClickStaysOnTheToggle_data() {
            return [
                { tag: "no click handler", handled: false, onPressed: false },
                { tag: "a click handler", handled: true, onPressed: false },
                { tag: "toggled on the press", handled: false, onPressed: true },
            ]
        }

        function test_aToggledClickStaysOnTheToggle(data) {
            var p = TestState.twoState(path("over"), false)
            var item = createTemporaryObject(toggleOverArea, scene, { handled: data.handled })
            item.button.toggleOnPressed = data.onPressed
            item.button.prop = p
            mouseClick(item.button, 5, 5)
            compare(p.translator.state, true)
            compare(item.clicksBelow, 0)
            // A release off the toggle is no click of either (a press that toggles has toggled).
            mousePress(item.button, 5, 5)
            mouseMove(scene, 290, 190)
            mouseRelease(scene, 290, 190)
            compare(p.translator.state, !data.onPressed)
            compare(item.clicksBelow, 0)
        }

        function test_whatIsNoClickDoesNotToggle_data() {
            return [
                { tag: "held, with a handler", component: heldToggle, action: "hold", letGo: false, toggled: false },
                { tag: "held, the handler lets go", component: heldToggle, action: "hold", letGo: true, toggled: true },
                { tag: "double click, with a handler", component: doubleClickedToggle, action: "double", toggled: true },
                { tag: "double click, without", component: toggle, action: "double", toggled: false },
                { tag: "canceled", component: toggle, action: "cancel", toggled: false },
            ]
        }

        function test_whatIsNoClickDoesNotToggle(data) {
            var p = TestState.twoState(path("noclick"), false)
            var b = createTemporaryObject(data.component, scene, { prop: p })
            if (data.action === "hold") {
                b.letGo = data.letGo
                mousePress(b, 5, 5)
                tryCompare(b, "holds", 1)
                mouseRelease(b, 5, 5)
            } else if (data.action === "double") {
                // The first click toggles; the second, ending a double click a handler took, does not.
                mouseDoubleClickSequence(b, 5, 5)
                if (data.component === doubleClickedToggle)
                    compare(b.doubles, 1)
            } else {
                mousePress(b, 5, 5)
                b.visible = false
                compare(b.pressed, false)
                b.visible = true
                mouseRelease(b, 5, 5)
            }
            compare(p.translator.state, data.toggled)
        }

        function test_aLayerAddedLaterShowsTheState_data() {
            return [
                { tag: "made on the button", moved: false },
                { tag: "moved onto the button", moved: true },
            ]
        }

        function test_aLayerAddedLaterShowsTheState(data) {
            var p = TestState.twoState(path("later"), true)
            var b = createTemporaryObject(toggle, scene, { prop: p })
            var flashing = TestState.twoState(path("flashing"), false)
            flashing.translator.flashing = true
            var first = createTemporaryObject(toggle, scene, { prop: flashing })
            var layer = createTemporaryObject(looseLayer, data.moved ? first : b)
            compare(layer.flashes[layer.flashes.length - 1], data.moved ? "Flashing" : "NotFlashing")
            if (data.moved)
                layer.parent = b
            compare(layer.currentButtonState, "Down")
            // What the button it came from showed goes.
            compare(layer.flashes[layer.flashes.length - 1], "NotFlashing")
        }

        function test_qmlValuesOfEnabledWin() {
            var p = TestState.twoState(path("enabled"), false)
            var bound = createTemporaryObject(boundEnabled, scene, { prop: p })
            compare(bound.enabled, false)
            bound.allowed = true
            compare(bound.enabled, true)
            compare(bound.hoverEnabled, true)
            // A value written in QML before the property stays.
            scene.sharedProp = p
            compare(createTemporaryObject(disabledFirst, scene).enabled, false)
            scene.sharedProp = null
            var plain = createTemporaryObject(toggle, scene, { prop: p })
            compare(plain.enabled, true)
            compare(plain.hoverEnabled, true)
            plain.enabled = false
            plain.prop = TestState.twoState(path("enabled"), true)
            compare(plain.enabled, false)
            compare(plain.hoverEnabled, false)
        }
    }
}
