import QtQuick 2.15
import "Basic"

// Shows the frame of an animated image that matches the value.
ULVOBasicKnobLayer {
    property int totalFrameCount: item && item.frameCount !== undefined ? item.frameCount : 0
    function updateKnobState(value) {
        if (item && item.currentFrame !== undefined)
            item.currentFrame = Math.floor(value * totalFrameCount)
    }
}
