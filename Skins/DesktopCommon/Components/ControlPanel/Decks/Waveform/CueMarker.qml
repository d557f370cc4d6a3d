import QtQuick 2.0
import Vantor 1.0

// The cue point on the scrolling waveform: a thin line over the waveform,
// centred on the cue's sample.
MarkerShader {
    width: 2
    itemAchor: WaveFormSubItem.Center
    layer: WaveFormSubItem.TopmostUnscaled
}
