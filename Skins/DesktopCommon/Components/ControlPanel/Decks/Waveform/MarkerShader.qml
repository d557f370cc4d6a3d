import QtQuick 2.0
import Vantor 1.0

// A part of the scrolling waveform drawn in one colour by the waveform item
// at a sample position (cue, loop and zoom markers derive from it).
WaveFormSubItem {
    property color color: "white"

    fragmentShader: "uniform lowp float qt_Opacity; uniform lowp vec4 color;"
                    + " void main() { gl_FragColor = color * qt_Opacity; }"
}
