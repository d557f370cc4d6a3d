import QtQuick 2.15
import ulvoQuick 1.0

// Inverts the chosen property's state on press or on click (ULVOToggleButtonBase).
ULVOToggleButtonBase {
}
