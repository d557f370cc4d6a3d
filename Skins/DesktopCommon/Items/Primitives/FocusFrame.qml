import QtQuick 2.5
import "../../Scheme"

// The keyboard focus mark: an accent frame around its parent while `shown`.
Rectangle {
    property bool shown: parent ? parent.activeFocus : false

    anchors.fill: parent
    color: "transparent"
    border.color: AItems.focus
    border.width: 1
    radius: AItems.radius
    visible: shown
    z: 10
}
