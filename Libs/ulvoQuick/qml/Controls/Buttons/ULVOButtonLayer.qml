import QtQuick 2.15
import ulvoQuick 1.0

// Colours the loaded item by the button's state; shows the flash colour while
// flashing (ULVOColorButtonLayerBase: a basic button layer with that rule).
ULVOColorButtonLayerBase {
}
