// The root of every device document: shift (the device's own or the shared
// "/Client/Shift"), the layer property and the quit to the test app.
import QtQuick 2.0
import ulvoAssignments 1.0
import Vantor 1.0
import InputAssignment 0.1

Item {
    id: device

    property bool useGlobalShift: false
    property var shiftTarget: useGlobalShift ? globalShift : localShift
    property PropertyTarget globalShift: PropertyTarget {
        path: "/Client/Shift"
    }
    property LocalTarget localShift: LocalTarget {
        id: ownShift
        property int shift: 0
        targetObject: ownShift
        targetProperty: "shift"
    }
    property int shift: {
        var target = shiftTarget ? shiftTarget.get(0, 0) : null
        return target ? Math.floor(target.value) : 0
    }
    property list<Control> controls
    property string layerPath: devicePath + "/Device/Layers"
    property QObjProperty pLayers: Vantor.getProperty(layerPath)
    property int numberOfLayers: 0
    property bool _quitRequested: false

    function setLayer(layer, value) {
        if (!pLayers || !pLayers.translator)
            return
        var entries = pLayers.translator.entries
        entries[layer] = value
        pLayers.translator.entries = entries
    }

    function quitToTestApp() {
        if (_quitRequested)
            return
        _quitRequested = true
        Vantor.quit(QuitReasons.TestApp, true)
    }

    onNumberOfLayersChanged: {
        if (!pLayers || !pLayers.translator)
            return
        var entries = []
        for (var i = 0; i < numberOfLayers; ++i)
            entries.push("0")
        pLayers.translator.entries = entries
    }
}
