import QtQuick 2.5
import "../../Scheme"

// A thin progress bar: `value` from 0 to 1, or a running stripe while the
// value is not known (below 0).
Rectangle {
    id: bar

    property real value: 0
    property color fill: AItems.accent
    readonly property bool indeterminate: value < 0

    implicitWidth: 80
    implicitHeight: 4
    radius: height / 2
    color: AItems.buttonInactive
    clip: true

    Rectangle {
        visible: !bar.indeterminate
        width: bar.width * Math.max(0, Math.min(1, bar.value))
        height: bar.height
        radius: bar.radius
        color: bar.fill
    }
    Rectangle {
        id: stripe
        visible: bar.indeterminate
        width: bar.width / 3
        height: bar.height
        radius: bar.radius
        color: bar.fill
        NumberAnimation on x {
            running: bar.indeterminate && bar.visible
            from: -stripe.width
            to: bar.width
            duration: 1200
            loops: Animation.Infinite
        }
    }
}
