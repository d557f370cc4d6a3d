import QtQuick 2.15

// A 2-pixel peak bar: rises with the volume at once, holds for `interval` when it falls.
Loader {
    id: layerRoot

    property var content: null
    readonly property Item meter: parent
    readonly property real volume: meter && meter.volume !== undefined ? meter.volume : 0
    property real peak: 0
    property alias interval: holdTimer.interval
    property real clipThreshold: 0.95
    readonly property bool clipping: peak >= clipThreshold

    sourceComponent: content
    width: meter ? meter.width : 0
    height: 2
    y: (1 - peak) * (meter ? meter.height : 0)
    visible: volume > 0

    onVolumeChanged: {
        if (volume >= peak)
            peak = volume
        else if (!holdTimer.running && enabled)
            holdTimer.start()
    }
    onEnabledChanged: if (!enabled) holdTimer.stop()
    Timer {
        id: holdTimer
        interval: 1000
        onTriggered: layerRoot.peak = layerRoot.volume
    }
}
