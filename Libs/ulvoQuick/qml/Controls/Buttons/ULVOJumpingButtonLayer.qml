import QtQuick 2.15
import "Basic"

// Makes its content jump while the button flashes.
ULVOBasicButtonLayer {
    id: layerRoot

    property real jump: 0
    transform: Translate { y: layerRoot.jump }

    SequentialAnimation on jump {
        running: layerRoot.button ? !!layerRoot.button.flashing : false
        loops: Animation.Infinite
        alwaysRunToEnd: true
        NumberAnimation { to: -3; duration: 150; easing.type: Easing.InQuad }
        NumberAnimation { to: 0; duration: 500; easing.type: Easing.OutBounce }
        PauseAnimation { duration: 3000 }
    }
}
