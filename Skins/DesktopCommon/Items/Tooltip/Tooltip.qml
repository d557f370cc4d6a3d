import QtQuick 2.5
import ulvoQuick 1.0

// The tooltip of the item it fills: its name, what it does and its key. The
// main window finds the one under the pointer and the tooltip layer draws it.
ULVOTooltip {
}
