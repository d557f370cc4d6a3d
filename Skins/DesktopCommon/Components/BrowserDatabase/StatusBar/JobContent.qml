import QtQuick 2.5
import "../../../Scheme"
import "../../../Items/ColoredImage"
import "../../../Items/Primitives"
import "../../../Items/Tooltip"

// What the status bar shows for one kind of job: its glyph, a text and a
// progress bar; hidden (and no width) while no job of the kind runs.
Item {
    id: content

    property string icon
    property string text
    property real progress: -1
    property string tooltipTitle
    property string tooltip
    property bool active: false

    visible: active
    implicitWidth: row.implicitWidth
    implicitHeight: row.implicitHeight
    width: visible ? implicitWidth : 0
    height: implicitHeight

    Row {
        id: row
        spacing: 6
        ColoredImage {
            anchors.verticalCenter: parent.verticalCenter
            width: 14
            height: 14
            source: content.icon
            color: AItems.accent
        }
        Label {
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, 280)
            text: content.text
        }
        ProgressBar {
            anchors.verticalCenter: parent.verticalCenter
            width: 90
            value: content.progress
        }
    }
    Tooltip {
        title: content.tooltipTitle
        text: content.tooltip
    }
}
