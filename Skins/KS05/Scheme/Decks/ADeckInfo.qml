import QtQuick 2.0
import "../../../DesktopCommon/Scheme"

// The track information's text colours.
QtObject {
    readonly property color text: textColor.color
    readonly property int titleSize: 15
    readonly property int detailSize: 11

    property SchemeColor textColor: SchemeColor { path: "/Scheme/Decks/BPMDisplay/Display" }
}
