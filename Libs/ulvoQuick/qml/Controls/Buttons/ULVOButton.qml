import QtQuick 2.15
import ulvoQuick 1.0

// The base of all buttons: the property edited, the five states and the flash
// state (all in ULVOButtonBase, so that many buttons stay cheap). `enabled`
// follows the translator's `editable` and `hoverEnabled` follows `enabled`
// unless a skin gives them values or bindings of its own.
ULVOButtonBase {
}
