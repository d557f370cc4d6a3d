import QtQuick 2.15
import ulvoQuick 1.0

// A skin's middle file: a toggle that is always enabled.
ULVOToggleButton {
    enabled: true
}
