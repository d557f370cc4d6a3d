import QtQuick 2.15
import "Basic"

// Its content centred in the parent.
ULVOBasicBackgroundLayer { anchors.centerIn: parent }
