import QtQuick 2.5
import "../../Scheme"
import "../Primitives"
import "../Tooltip"

// A palette of colour swatches to pick one from (a cue's, a pad's, a
// track's colour). The pointer or the arrow keys mark a swatch, a click,
// Return or Space picks it (`picked`); the picked one (`currentIndex`) is
// framed. Each swatch's tooltip names it.
Rectangle {
    id: picker

    // The swatches: colours, by default the pads' palette of the scheme.
    property var colors: [palette1.color, palette2.color, palette3.color, palette4.color,
                          palette5.color, palette6.color, palette7.color, palette8.color]
    // The swatches' names for their tooltips; "Colour N" where none is given.
    property var names: []
    property int columns: 8
    property int swatchSize: 20
    property int spacing: 4
    // The picked swatch, -1 for none.
    property int currentIndex: -1
    // The swatch the pointer or the keys mark, -1 for none.
    property int highlightedIndex: -1
    property string tooltipTitle: qsTr("Colour")

    readonly property int count: colors ? colors.length : 0
    readonly property int rows: Math.max(1, Math.ceil(count / Math.max(1, columns)))

    signal picked(int index, color color)

    function nameOf(index) {
        return names && index < names.length && names[index] ? names[index] : qsTr("Colour %1").arg(index + 1)
    }
    function pick(index) {
        if (index < 0 || index >= count)
            return
        currentIndex = index
        picked(index, colors[index])
    }
    // Moves the mark by `step` swatches, staying inside the palette.
    function moveHighlight(step) {
        if (count === 0)
            return
        var from = highlightedIndex >= 0 ? highlightedIndex : Math.max(0, currentIndex)
        highlightedIndex = Math.max(0, Math.min(count - 1, from + step))
    }

    implicitWidth: Math.min(count, columns) * (swatchSize + spacing) + spacing
    implicitHeight: rows * (swatchSize + spacing) + spacing
    width: implicitWidth
    height: implicitHeight
    color: background.color
    border.color: secondary.color
    radius: AItems.radius
    activeFocusOnTab: true

    Keys.onPressed: {
        switch (event.key) {
        case Qt.Key_Left: moveHighlight(-1); break
        case Qt.Key_Right: moveHighlight(1); break
        case Qt.Key_Up: moveHighlight(-columns); break
        case Qt.Key_Down: moveHighlight(columns); break
        case Qt.Key_Return:
        case Qt.Key_Enter:
        case Qt.Key_Space:
            pick(highlightedIndex >= 0 ? highlightedIndex : currentIndex)
            break
        default:
            return
        }
        event.accepted = true
    }

    Grid {
        x: picker.spacing
        y: picker.spacing
        columns: Math.max(1, picker.columns)
        spacing: picker.spacing
        Repeater {
            model: picker.count
            Rectangle {
                objectName: "swatch" + index
                width: picker.swatchSize
                height: picker.swatchSize
                radius: 2
                color: picker.colors[index]
                border.width: index === picker.currentIndex || index === picker.highlightedIndex ? 2 : 1
                border.color: index === picker.currentIndex ? highlight.color
                    : index === picker.highlightedIndex ? AItems.text : secondary.color
                MouseArea {
                    anchors.fill: parent
                    hoverEnabled: true
                    onEntered: picker.highlightedIndex = index
                    onExited: if (picker.highlightedIndex === index) picker.highlightedIndex = -1
                    onClicked: picker.pick(index)
                }
                Tooltip {
                    title: picker.tooltipTitle
                    text: picker.nameOf(index)
                }
            }
        }
    }

    FocusFrame {}

    SchemeColor { id: highlight; path: "/Scheme/ColorPicker/Highlight" }
    SchemeColor { id: background; path: "/Scheme/ColorPicker/Background" }
    SchemeColor { id: secondary; path: "/Scheme/ColorPicker/SecondaryBackground" }
    SchemeColor { id: palette1; path: "/Scheme/ActionPanel/PadPalette/Color1" }
    SchemeColor { id: palette2; path: "/Scheme/ActionPanel/PadPalette/Color2" }
    SchemeColor { id: palette3; path: "/Scheme/ActionPanel/PadPalette/Color3" }
    SchemeColor { id: palette4; path: "/Scheme/ActionPanel/PadPalette/Color4" }
    SchemeColor { id: palette5; path: "/Scheme/ActionPanel/PadPalette/Color5" }
    SchemeColor { id: palette6; path: "/Scheme/ActionPanel/PadPalette/Color6" }
    SchemeColor { id: palette7; path: "/Scheme/ActionPanel/PadPalette/Color7" }
    SchemeColor { id: palette8; path: "/Scheme/ActionPanel/PadPalette/Color8" }
}
