// Sends a colour through the device document's sendColor whenever the
// output colour changes: flashing, then pressed, then the colour in while
// editable and on, else offColor; "transparent" while disabled.
import QtQuick 2.0
import ulvoAssignments 1.0

OutputAssignment {
    id: colorOutput

    property int channel: 0
    property int idx: 0
    property bool enabled: true
    property bool usePressed: false
    property bool listenToEditable: false
    property bool listenToFlash: false
    property color pressedColor: "white"
    property color offColor: "black"
    property color onColor: "white"
    property color flashToColor: "white"
    property QObjProperty pColor: null
    property QObjProperty pAction: null
    property QObjProperty pState: null
    property QObjProperty pPressed: pAction
    property QObjProperty pEditable: pAction
    property QObjProperty pFlashState: null
    property bool debug: false

    readonly property bool _active: pState && pState.translator ? pState.translator.state : true
    readonly property bool _pressed: usePressed && pPressed && pPressed.translator ? pPressed.translator.state : false
    readonly property bool _editable: listenToEditable && pEditable && pEditable.translator
        ? pEditable.translator.editable : true
    readonly property bool _flashing: listenToFlash && pFlashState && pFlashState.translator
        ? pFlashState.translator.value > 0.5 : false
    readonly property color _inColor: pColor && pColor.translator ? pColor.translator.color : onColor
    readonly property color outputColor: !enabled ? "transparent"
        : _flashing ? flashToColor
        : _pressed ? pressedColor
        : (_editable && _active) ? _inColor : offColor

    onOutputColorChanged: {
        if (!enabled)
            return
        if (debug)
            console.log("ColorOutput", objectName, "::", "activeState:", _active, ",isPressed:", _pressed,
                ",isEditable:", _editable, ",flashActive:", _flashing, ",inColor:", _inColor, ",outputColor:",
                outputColor)
        if (typeof device !== "undefined" && device !== null && typeof device.sendColor === "function")
            device.sendColor(channel, idx, outputColor)
    }
}
