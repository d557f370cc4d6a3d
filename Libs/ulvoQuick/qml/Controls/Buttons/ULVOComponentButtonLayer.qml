import QtQuick 2.15
import "Basic"

// Loads one of several components by the button's state (and the flash component while flashing).
ULVOBasicButtonLayer {
    id: layerRoot

    sourceComponent: null

    function stateComponent(s) {
        if (!content) return null
        switch (s) {
        case "Down": return content.down
        case "HoverOnDown": return content.downHover
        case "HoverOnUp": return content.upHover
        case "Inactive": return content.inactive
        default: return content.up
        }
    }
    function setState(newState) {
        currentButtonState = newState
        if (button && button.flashing && content && content.flash)
            return
        var c = stateComponent(newState)
        if (sourceComponent !== c) sourceComponent = c
    }
    function setFlashState(newFlashState) {
        if (!content) return
        var c
        if (newFlashState === "Flashing" && content.flash && button && button.flashing)
            c = content.flash
        else
            c = stateComponent(currentButtonState)
        if (sourceComponent !== c) sourceComponent = c
    }
}
