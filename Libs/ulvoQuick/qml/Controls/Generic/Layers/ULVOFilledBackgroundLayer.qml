import QtQuick 2.15
import "Basic"

// Its content filling the parent.
ULVOBasicBackgroundLayer { anchors.fill: parent }
