import QtQuick 2.15
import ulvoQuick 1.0

// The base of all buttons: the property edited, the five states and the flash state.
ULVOMouseArea {
    id: button

    property QtObject prop: null
    property QtObject shiftProp: null
    property QtObject altProp: null
    property QtObject stateProp: null
    property bool keepButtonStateWhenDisabled: false

    readonly property QtObject translator: prop ? prop.translator : null
    readonly property QtObject stateTranslator: stateProp ? stateProp.translator : null
    readonly property QtObject shiftTranslator: shiftProp ? shiftProp.translator : null
    property bool buttonActive: stateTranslator ? !!stateTranslator.state : (translator ? !!translator.state : false)
    readonly property bool flashState: stateTranslator ? !!stateTranslator.flashing : (translator ? !!translator.flashing : false)
    readonly property alias flashing: button.flashState
    readonly property bool shiftActive: shiftTranslator ? !!shiftTranslator.state : false

    // A plain script object: cheaper than a QObject per button, and nothing binds to it.
    readonly property var internal: ({ pressedProp: null })

    signal buttonStateChanged(string newState, bool handleContentOpacity)
    signal buttonFlashStateChanged(string newFlashState)

    enabled: translator ? !!translator.editable : false
    hoverEnabled: enabled

    function selectPropertyFromMouseEvent(mouse) {
        var mods = mouse ? mouse.modifiers : 0
        if (mods === Qt.ShiftModifier && shiftProp && shiftProp.translator)
            internal.pressedProp = shiftProp
        else if (mods === Qt.AltModifier && altProp && altProp.translator)
            internal.pressedProp = altProp
        else
            internal.pressedProp = prop
        return internal.pressedProp
    }

    function setButtonState(hover) {
        var keep = !enabled && keepButtonStateWhenDisabled
        if (!enabled && !keepButtonStateWhenDisabled)
            buttonStateChanged("Inactive", false)
        else if (hover && buttonActive && !pressed)
            buttonStateChanged("HoverOnDown", keep)
        else if (hover && !buttonActive && !pressed)
            buttonStateChanged("HoverOnUp", keep)
        else if (buttonActive || pressed)
            buttonStateChanged("Down", keep)
        else
            buttonStateChanged("Up", keep)
    }

    onPressed: { forceActiveFocus(); setButtonState(containsMouse) }
    onReleased: setButtonState(containsMouse)
    onClicked: setButtonState(containsMouse)
    onEntered: setButtonState(true)
    onExited: if (!pressed) setButtonState(false)
    onKeepButtonStateWhenDisabledChanged: setButtonState(containsMouse)
    onEnabledChanged: setButtonState(containsMouse)
    onButtonActiveChanged: setButtonState(containsMouse)
    onShiftActiveChanged: setButtonState(containsMouse)
    onFlashingChanged: buttonFlashStateChanged(flashing ? "Flashing" : "NotFlashing")
    Component.onCompleted: setButtonState(false)
}
