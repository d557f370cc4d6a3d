import QtQuick 2.0

// One saved loop of a deck as the deck publishes it ("Track/LoopRegionFilled%1",
// "Track/LoopRegionInPosition%1" and "Track/LoopRegionOutPosition%1" in
// samples, "Track/LoopRegion%1Color"): a loop without a colour of its own is
// drawn in the given one.
QtObject {
    property int deck: 1
    property int number: 1
    property color fallbackColor: "white"

    readonly property string prefix: "/Engine/Deck" + deck + "/Track/LoopRegion"
    readonly property bool filled: filledValue.state && outValue.value > inValue.value
    readonly property real loopIn: inValue.value
    readonly property real loopOut: outValue.value
    readonly property color color: colorValue.color.a > 0 ? colorValue.color : fallbackColor

    property StateValue filledValue: StateValue { path: prefix + "Filled" + number }
    property StateValue inValue: StateValue { path: prefix + "InPosition" + number }
    property StateValue outValue: StateValue { path: prefix + "OutPosition" + number }
    property StateValue colorValue: StateValue { path: prefix + number + "Color" }
}
