import QtQuick 2.5
import QtGraphicalEffects 1.0
import "../../Scheme"
import "../Primitives"

// A line of text that can glow in its colour (a lit state: a deck's
// master tempo, a warning), steadily or pulsing. Unlit it is plain text.
Item {
    id: control

    property alias text: label.text
    property alias font: label.font
    property alias color: label.color
    property alias horizontalAlignment: label.horizontalAlignment
    property alias elide: label.elide
    property bool glowing: false
    property bool pulsing: false
    property color glowColor: label.color
    property int glowRadius: 8
    // The glow's strength, 0 to 1 (pulsing moves it between a third and all).
    property real glowStrength: 1.0
    readonly property alias contentWidth: label.contentWidth

    implicitWidth: label.implicitWidth + 2 * glowRadius
    implicitHeight: label.implicitHeight + 2 * glowRadius

    Label {
        id: label
        anchors.fill: parent
        anchors.margins: control.glowRadius
        horizontalAlignment: Text.AlignHCenter
    }

    Glow {
        id: glow
        objectName: "glow"
        anchors.fill: label
        source: label
        visible: control.glowing
        radius: control.glowRadius
        samples: 2 * control.glowRadius + 1
        color: control.glowColor
        spread: 0.2 + 0.3 * control.glowStrength
        transparentBorder: true
        opacity: control.glowStrength
        SequentialAnimation on opacity {
            running: control.glowing && control.pulsing
            loops: Animation.Infinite
            alwaysRunToEnd: false
            NumberAnimation { to: control.glowStrength / 3; duration: 450; easing.type: Easing.InOutSine }
            NumberAnimation { to: control.glowStrength; duration: 450; easing.type: Easing.InOutSine }
            onRunningChanged: if (!running) glow.opacity = Qt.binding(function() { return control.glowStrength })
        }
    }
}
