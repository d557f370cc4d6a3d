import QtQuick 2.0
import "../../../DesktopCommon/Scheme"

// The decks' colours.
QtObject {
    readonly property color background: backgroundColor.color
    readonly property color tile: tileColor.color
    readonly property color highlight: highlightColor.color

    property SchemeColor backgroundColor: SchemeColor { path: "/Scheme/Decks/Background" }
    property SchemeColor tileColor: SchemeColor { path: "/Scheme/Decks/TileBackground" }
    property SchemeColor highlightColor: SchemeColor { path: "/Scheme/Decks/DeckHighlight" }
}
