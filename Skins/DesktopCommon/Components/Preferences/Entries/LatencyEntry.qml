import QtQuick 2.5

// What the buffer size costs: the delay between a press and its sound, from
// the chosen buffer and sample rate.
InfoEntry {
    readonly property var buffer: Vantor.getProperty("/Host/AudioDeviceBufferSizes")
    readonly property var rate: Vantor.getProperty("/Host/AudioDeviceSampleRates")
    readonly property real frames: buffer && buffer.translator ? parseFloat(buffer.translator.string) : NaN
    readonly property real hertz: rate && rate.translator ? parseFloat(rate.translator.string) : NaN

    path: "/Host/AudioDeviceBufferSizes"
    label: qsTr("Latency")
    hint: qsTr("A smaller buffer answers sooner but asks more of the computer.")
    value: isNaN(frames) || isNaN(hertz) || hertz <= 0 ? "" : (frames * 1000 / hertz).toFixed(1) + " ms"
}
