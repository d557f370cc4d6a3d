import QtQuick 2.5
import "../../Scheme"

// A line of plain text in the skin's font: elided at its width, centred
// vertically in its height.
Text {
    color: AItems.text
    font.family: AItems.fontFamily
    font.pixelSize: AItems.fontSize
    elide: Text.ElideRight
    textFormat: Text.PlainText
    verticalAlignment: Text.AlignVCenter
}
