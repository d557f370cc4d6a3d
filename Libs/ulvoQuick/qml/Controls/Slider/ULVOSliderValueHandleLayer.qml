import QtQuick 2.15

// A handle that shows the slider's text.
ULVOSliderHandleLayer {
    id: layerRoot
    Text {
        anchors.centerIn: parent
        text: layerRoot.slider ? layerRoot.slider.stringValue : ""
        font.bold: true
        color: "black"
    }
}
