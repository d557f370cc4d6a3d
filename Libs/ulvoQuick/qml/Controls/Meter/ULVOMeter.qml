import QtQuick 2.15

// A level meter of a property's value, rotated for its orientation.
Item {
    id: meter

    property QtObject pVolume: null
    readonly property real volume: pVolume && pVolume.translator && pVolume.translator.value !== undefined
        ? pVolume.translator.value : 0
    // 0 vertical, 90 horizontal, -90 horizontal inverted, 180 inverted.
    property int orientation: 0
    rotation: orientation
}
