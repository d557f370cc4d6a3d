import QtQuick 2.5
import "Icons.js" as Icons

// One of the skin's glyphs (`source` names it, see Icons.js) drawn in one
// colour at the item's size; it looks the same with every renderer.
Canvas {
    id: image

    property string source
    property color color: "white"

    implicitWidth: 16
    implicitHeight: 16

    onSourceChanged: requestPaint()
    onColorChanged: requestPaint()
    onWidthChanged: requestPaint()
    onHeightChanged: requestPaint()

    onPaint: {
        var context = getContext("2d")
        context.reset()
        var data = Icons.path(source)
        if (data.length === 0 || width <= 0 || height <= 0)
            return
        context.scale(width / 24, height / 24)
        context.fillStyle = color
        context.fillRule = Qt.OddEvenFill
        context.path = data
        context.fill()
    }
}
