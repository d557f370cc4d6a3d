import QtQuick 2.15
import "Basic"

// Shows its content centred in the button.
ULVOBasicButtonLayer {
    anchors.fill: undefined
    anchors.centerIn: parent
}
