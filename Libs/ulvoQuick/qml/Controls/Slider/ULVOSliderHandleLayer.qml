import QtQuick 2.15

// The slider's handle: at the value's place along the slider, centred across it.
Loader {
    id: layerRoot

    property var content: null
    readonly property Item slider: parent
    property real handleValue: slider ? slider.value : 0
    property real border: 1
    readonly property bool horizontal: slider ? slider.horizontal : false
    readonly property real slideSpace: horizontal ? (slider ? slider.width : 0) - width - 2 * border
                                                  : (slider ? slider.height : 0) - height - 2 * border
    readonly property real position: border + (1 - handleValue) * slideSpace

    sourceComponent: content
    z: 2
    x: horizontal ? position : ((slider ? slider.width : 0) - width) / 2
    y: horizontal ? ((slider ? slider.height : 0) - height) / 2 : position
    opacity: slider && slider.enabled ? 1 : 0.3
}
