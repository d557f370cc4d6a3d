import QtQuick 2.15

// The parent's property text, flashing in the highlight colour on every change.
ULVOTextLayer {
    id: layerRoot
    property color textColor: "black"
    property color highlightColor: "white"
    color: textColor
    onTextChanged: flash.restart()
    ColorAnimation on color { id: flash; running: false; from: layerRoot.highlightColor; to: layerRoot.textColor; easing.type: Easing.InQuad }
}
