import QtQuick 2.15
import "../../Controls/Foreground"

// The root item of the skin's window: the foreground, the dialog functions and a simulated power source.
Item {
    id: root

    property bool cacheItems: false
    property string createComponentErrorString: ""
    property alias indeterminateProgressBarHelper: progressHelper
    property alias foreground: foregroundItem
    property bool useFakeAC: false
    property QtObject fakeAC: QtObject {
        property bool hasBattery: true
        property bool isOnACPower: true
        readonly property bool isCharging: isOnACPower && batteryPower < 1.0
        property real batteryPower: 0.5
        onIsOnACPowerChanged: if (root.useFakeAC && root.enabled) powerTimer.restart()
    }

    width: 1280
    height: 800

    ULVOIndeterminateProgressBarHelper { id: progressHelper }

    onUseFakeACChanged: {
        if (useFakeAC) {
            console.log("Using dummy power source!")
            powerTimer.restart()
        } else
            powerTimer.stop()
    }
    onEnabledChanged: if (!enabled) powerTimer.stop()
    Component.onDestruction: powerTimer.stop()

    Timer {
        id: powerTimer
        interval: 250
        repeat: true
        onTriggered: {
            var level = root.fakeAC.batteryPower + (root.fakeAC.isOnACPower ? 0.003 : -0.003)
            if (level >= 1 || level <= 0) {
                stop()
                level = Math.max(0, Math.min(1, level))
            }
            root.fakeAC.batteryPower = level
        }
    }

    MouseArea {
        anchors.fill: parent
        z: -1
        onPressed: { root.forceActiveFocus(); mouse.accepted = false }
    }

    function createComponent(component, asynchronously, parentItem, properties) {
        var parentOf = parentItem ? parentItem : foregroundItem
        if (asynchronously) {
            console.error("ULVOMainWindow: asynchronous loading not supported.")
            var incubator = component.incubateObject(parentOf, properties)
            if (incubator) {
                incubator.onStatusChanged = function(status) {
                    if (status === Component.Error) {
                        createComponentErrorString = component.errorString()
                        console.log("ULVOMainWindow error while creating Component:", createComponentErrorString)
                    }
                }
            }
            return incubator
        }
        var object = component.createObject(parentOf, properties)
        if (!object) {
            createComponentErrorString = component.errorString()
            console.log("ULVOMainWindow error while creating Component:", createComponentErrorString)
        }
        return object
    }
    function createComponentFromQml(qml, asynchronously, parentItem, properties) {
        var component = Qt.createComponent(qml)
        if (component.status === Component.Error || component.status !== Component.Ready) {
            createComponentErrorString = component.errorString()
            console.log("ULVOMainWindow error while creating Component:", createComponentErrorString)
            return null
        }
        return createComponent(component, asynchronously, parentItem, properties)
    }
    function openDialog(qml, asynchronously, parentItem) {
        return createComponentFromQml(qml, asynchronously, parentItem, {})
    }
    function openDialogWithProperties(qml, asynchronously, parentItem, properties) {
        return createComponentFromQml(qml, asynchronously, parentItem, properties ? properties : {})
    }
    function openDialogComponent(component, asynchronously, parentItem) {
        return createComponent(component, asynchronously, parentItem, {})
    }
    function openDialogComponentWithProperties(component, asynchronously, parentItem, properties) {
        return createComponent(component, asynchronously, parentItem, properties ? properties : {})
    }

    ULVOForeground { id: foregroundItem }
}
