import QtQuick 2.0
import Vantor 1.0

// The active loop on the scrolling waveform: a band under the waveform from
// the loop's in point for its length.
MarkerShader {
    width: 1
    itemAchor: WaveFormSubItem.Left
    layer: WaveFormSubItem.BottomScaled
}
