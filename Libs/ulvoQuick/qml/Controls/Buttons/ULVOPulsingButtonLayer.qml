import QtQuick 2.15
import "Basic"

// Pulses its content's opacity while the button flashes.
ULVOBasicButtonLayer {
    id: layerRoot

    SequentialAnimation on opacity {
        running: layerRoot.button ? !!layerRoot.button.flashing : false
        loops: Animation.Infinite
        alwaysRunToEnd: true
        NumberAnimation { from: 1; to: 0.35; duration: 500; easing.type: Easing.InOutCubic }
        NumberAnimation { from: 0.35; to: 1; duration: 500; easing.type: Easing.InOutCubic }
    }
}
