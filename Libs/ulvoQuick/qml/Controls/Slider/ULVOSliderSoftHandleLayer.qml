import QtQuick 2.15

// The handle of the soft value, half transparent while shown.
ULVOSliderHandleLayer {
    handleValue: slider ? slider.softValue : 0
    opacity: slider && slider.showSoft ? (slider.enabled ? 0.5 : 0.3) : 0
}
