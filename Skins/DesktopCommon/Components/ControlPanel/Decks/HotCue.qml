import QtQuick 2.0

// One hot cue of a deck as the deck publishes it ("Track/QuickCue%1Exists",
// "Track/QuickCue%1Position" in samples, "Track/QuickCue%1Color"): a cue
// without a colour of its own is drawn in the deck's colour.
QtObject {
    property int deck: 1
    property int number: 1
    property color deckColor: "white"

    readonly property string prefix: "/Engine/Deck" + deck + "/Track/QuickCue" + number
    readonly property bool exists: existsValue.state
    readonly property real position: positionValue.unnormalized
    readonly property color color: colorValue.color.a > 0 ? colorValue.color : deckColor

    property StateValue existsValue: StateValue { path: prefix + "Exists" }
    property StateValue positionValue: StateValue { path: prefix + "Position" }
    property StateValue colorValue: StateValue { path: prefix + "Color" }
}
