import QtQuick 2.15

// Acts by the chosen property's type: integer, two-state, action hold or trigger.
ULVOButton {
    property bool toggleOnPressed: false

    readonly property int typeTwoState: 1
    readonly property int typeHold: 2
    readonly property int typeTrigger: 3
    readonly property int typeInteger: 10

    onPressed: {
        var p = selectPropertyFromMouseEvent(mouse)
        if (!p || !p.translator)
            return
        var type = p.translatorType
        if (type === typeInteger)
            p.translator.value = 1.0
        else if (type === typeTwoState) {
            if (toggleOnPressed && mouse.button === Qt.LeftButton)
                p.translator.state = !p.translator.state
        } else if (type === typeHold || type === typeTrigger)
            p.translator.state = true
        else
            console.warn("ULVOAutoButton does not yet support type", type)
    }
    onReleased: {
        var p = internal.pressedProp
        if (!p || !p.translator)
            return
        if (p.translatorType === typeInteger)
            p.translator.value = 0.0
        else if (p.translatorType === typeHold)
            p.translator.state = false
    }
    onClicked: {
        var p = internal.pressedProp
        if (p && p.translator && p.translatorType === typeTwoState && !toggleOnPressed && mouse.button === Qt.LeftButton)
            p.translator.state = !p.translator.state
    }
}
