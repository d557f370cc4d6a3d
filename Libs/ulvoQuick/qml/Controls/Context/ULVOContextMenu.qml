import QtQuick 2.15
import "../Foreground"

// A foreground menu centred in its context.
ULVOForegroundLayerMenu {
    anchors.centerIn: parent
    anchors.verticalCenterOffset: -2
    menuOrigin: Qt.point(0, 0)
}
