import QtQuick 2.15

// Flashes in step with one shared timer property while the button flashes.
Loader {
    id: layerRoot

    property var content: null
    property QtObject pFlash: null
    property int flashDuration: 100
    readonly property Item button: parent

    anchors.fill: parent
    sourceComponent: content
    opacity: button && button.flashing && pFlash && pFlash.translator && pFlash.translator.state ? 0.5 : 0
    visible: opacity > 0
    Behavior on opacity { NumberAnimation { duration: layerRoot.flashDuration } }
}
