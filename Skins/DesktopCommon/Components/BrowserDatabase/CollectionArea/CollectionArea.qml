import QtQuick 2.5
import "../../../Scheme"
import "../../../Items/Primitives"
import "../../../Items/SplitView"
import "../Collections"
import "../DeviceView"
import "../PrepareArea"

// The left of the browser: the drives (when the device view is on), the
// source tree, and, in a skin without a column of its own for it, the
// prepare list under the tree (its height dragged by the grip above it).
Rectangle {
    id: area

    property bool showDevices: false
    property bool showPrepare: false
    readonly property alias collections: collections
    readonly property alias devices: devices
    readonly property alias prepare: prepare

    objectName: "collectionArea"
    color: look.panel

    ABrowserDatabase { id: look }

    // The drives take at most half the area; their lists scroll beyond that.
    Flickable {
        id: devicesFlick
        visible: area.showDevices
        width: parent.width
        height: visible ? Math.min(devices.implicitHeight, Math.max(60, area.height * 0.5)) : 0
        contentHeight: devices.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        interactive: contentHeight > height
        DeviceView {
            id: devices
            width: devicesFlick.width
            height: implicitHeight
            shownView: collections.shownView
        }
    }
    Separator {
        id: devicesLine
        visible: area.showDevices
        anchors.top: devicesFlick.bottom
        width: parent.width
    }
    Collections {
        id: collections
        anchors.top: area.showDevices ? devicesLine.bottom : parent.top
        anchors.bottom: area.showPrepare ? grip.top : parent.bottom
        width: parent.width
    }
    SplitHandle {
        id: grip
        visible: area.showPrepare
        vertical: true
        anchors.bottom: prepare.top
        width: parent.width
        direction: -1
        size: 200
        defaultSize: 200
        minimum: 90
        maximum: Math.max(120, area.height - 140)
    }
    PrepareArea {
        id: prepare
        visible: area.showPrepare
        anchors.bottom: parent.bottom
        width: parent.width
        height: visible ? grip.size : 0
    }
}
