import QtQuick 2.15
import ulvoQuick 1.0

// A layer of a button: loads its content, fills the button and hears its
// state and flash state (ULVOButtonLayerBase; layers override setState and
// setFlashState).
ULVOButtonLayerBase {
}
