import QtQuick 2.15
import "Basic"

// Colours the loaded item by the button's state; shows the flash colour while flashing.
ULVOBasicButtonLayer {
    id: layerRoot

    function stateColor(s) {
        if (!item) return undefined
        switch (s) {
        case "Down": return item.downColor
        case "HoverOnDown": return item.downHoverColor
        case "HoverOnUp": return item.upHoverColor
        case "Inactive": return item.inactiveColor
        default: return item.upColor
        }
    }
    function flashingShown() {
        return button && button.flashing && item && item.flashColor !== undefined
    }
    function setState(newState) {
        currentButtonState = newState
        if (!item) return
        if (flashingShown())
            return
        item.color = stateColor(newState)
    }
    function setFlashState(newFlashState) {
        if (!item) return
        if (newFlashState === "Flashing" && flashingShown())
            item.color = item.flashColor
        else
            item.color = stateColor(currentButtonState)
    }
    onLoaded: if (button && button.flashing) setFlashState("Flashing")
}
