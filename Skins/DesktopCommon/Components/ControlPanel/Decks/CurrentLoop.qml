import QtQuick 2.0

// The deck's current loop as the deck publishes it: its in and out
// ("Track/CurrentLoopInPosition", "Track/CurrentLoopOutPosition", in
// samples), whether it plays ("Track/LoopEnableState") and whether its in
// waits for its out ("Track/LoopInState"). Its colour is the saved loop's
// when a saved loop plays, else the colour of the saved loop being made
// ("Track/ActiveLoopColor"), else the given one.
QtObject {
    property int deck: 1
    property color fallbackColor: "white"

    readonly property string track: "/Engine/Deck" + deck + "/Track/"
    readonly property real loopIn: inValue.value
    readonly property real loopOut: outValue.value
    readonly property bool active: activeValue.state && loopOut > loopIn
    readonly property bool pending: pendingValue.state && loopIn >= 0
    readonly property int savedIndex: savedActiveValue.state ? savedIndexValue.unnormalized : -1
    readonly property color color: savedIndex >= 0 && savedIndex < 8 && savedColor.color.a > 0 ? savedColor.color
                                   : activeColor.color.a > 0 ? activeColor.color : fallbackColor

    property StateValue inValue: StateValue { path: track + "CurrentLoopInPosition" }
    property StateValue outValue: StateValue { path: track + "CurrentLoopOutPosition" }
    property StateValue activeValue: StateValue { path: track + "LoopEnableState" }
    property StateValue pendingValue: StateValue { path: track + "LoopInState" }
    property StateValue savedActiveValue: StateValue { path: track + "CurrentLoopRegionIsActive" }
    property StateValue savedIndexValue: StateValue { path: track + "LoopRegionSelectedIndex" }
    property StateValue savedColor: StateValue {
        path: savedIndex >= 0 ? track + "LoopRegion" + (savedIndex + 1) + "Color" : ""
    }
    property StateValue activeColor: StateValue { path: track + "ActiveLoopColor" }
}
