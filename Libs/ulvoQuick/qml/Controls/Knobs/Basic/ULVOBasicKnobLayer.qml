import QtQuick 2.15

// A knob layer: its content centred in the knob, hearing the knob's values.
Loader {
    id: layerRoot

    property var content: null
    readonly property Item knob: parent

    anchors.centerIn: parent
    sourceComponent: content
    opacity: knob && knob.enabled ? 1 : 0.75
    Behavior on opacity { NumberAnimation { duration: 150 } }

    function updateKnobState(value) { }
    function updateKnobSoftState(softValue) { }
    function updateShowSoftNeedle(showSoftNeedle) { }

    Connections {
        target: layerRoot.knob
        ignoreUnknownSignals: true
        function onKnobValueChanged(value) { layerRoot.updateKnobState(value) }
        function onKnobSoftValueChanged(softValue) { layerRoot.updateKnobSoftState(softValue) }
        function onShowSoftNeedleChanged() { layerRoot.updateShowSoftNeedle(layerRoot.knob.showSoftNeedle) }
    }
    onLoaded: if (knob) {
        updateKnobState(knob.value)
        updateKnobSoftState(knob.softValue)
        updateShowSoftNeedle(knob.showSoftNeedle)
    }
}
