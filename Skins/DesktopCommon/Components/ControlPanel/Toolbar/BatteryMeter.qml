import QtQuick 2.5
import "../../../Scheme"
import "../../../Items/Primitives"
import "../../../Items/Tooltip"

// The battery's charge (the script root's power status), or "AC" on a
// machine without one; low charge in the warning colour.
Item {
    id: battery

    readonly property var power: Vantor.powerStatusControl
    readonly property bool hasBattery: power ? power.hasBattery : false
    readonly property real charge: power ? power.batteryPower : 0
    readonly property bool charging: power ? power.isCharging : false

    objectName: "batteryMeter"
    implicitWidth: row.implicitWidth
    implicitHeight: row.implicitHeight

    Row {
        id: row
        spacing: 4
        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: 26
            height: 12
            radius: 2
            color: "transparent"
            border.color: AItems.text
            Rectangle {
                x: 2
                y: 2
                height: parent.height - 4
                width: battery.hasBattery ? (parent.width - 4) * Math.max(0, Math.min(1, battery.charge)) : parent.width - 4
                color: !battery.hasBattery || battery.charge > 0.2 ? AItems.accent : AItems.error
            }
        }
        Label {
            anchors.verticalCenter: parent.verticalCenter
            text: battery.hasBattery ? Math.round(battery.charge * 100) + " %" + (battery.charging ? " +" : "") : qsTr("AC")
            font.pixelSize: AItems.fontSizeSmall
        }
    }
    Tooltip { title: qsTr("Battery") }
}
