import QtQuick 2.5
import "../../Scheme"
import "../Primitives"

// Says briefly that something was refused (a drop a list does not take, an
// entry that is not valid): a frame in the error colour around its parent
// that shakes once, with the reason in a label, then fades after `duration`
// ms. `show(reason)` starts it (again), `hide()` ends it at once.
Item {
    id: hint

    property string text
    property int duration: 2200
    readonly property bool shown: opacity > 0

    function show(reason) {
        if (reason !== undefined)
            text = reason
        fade.stop()
        opacity = 1
        shake.restart()
        timer.restart()
    }
    function hide() {
        timer.stop()
        shake.stop()
        fade.stop()
        opacity = 0
        offset.x = 0
    }

    anchors.fill: parent
    opacity: 0
    visible: shown
    z: 20

    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(AItems.error.r, AItems.error.g, AItems.error.b, 0.10)
        border.color: AItems.error
        border.width: 2
        radius: AItems.radius
        transform: Translate { id: offset }
    }
    Rectangle {
        objectName: "rejectedHintLabel"
        visible: hint.text.length > 0
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 8
        width: Math.min(parent.width - 16, reason.implicitWidth + 16)
        height: reason.implicitHeight + 8
        radius: AItems.radius
        color: AItems.error
        Label {
            id: reason
            anchors.fill: parent
            anchors.margins: 4
            horizontalAlignment: Text.AlignHCenter
            color: AItems.text
            text: hint.text
        }
    }

    SequentialAnimation {
        id: shake
        NumberAnimation { target: offset; property: "x"; to: -4; duration: 40 }
        NumberAnimation { target: offset; property: "x"; to: 4; duration: 60 }
        NumberAnimation { target: offset; property: "x"; to: -2; duration: 50 }
        NumberAnimation { target: offset; property: "x"; to: 0; duration: 40 }
    }
    Timer {
        id: timer
        interval: hint.duration
        onTriggered: fade.start()
    }
    NumberAnimation {
        id: fade
        target: hint
        property: "opacity"
        to: 0
        duration: 250
    }
}
