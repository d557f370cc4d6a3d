import QtQuick 2.5
import "../../Scheme"
import "../ColoredImage"
import "../Primitives"
import "../Tooltip"

// A push button with a label and/or a glyph: raised when idle, lit in the
// accent colour while `checked` or held. Space and Return press it while it
// has the keyboard focus, which is always marked. Every button names itself
// in its tooltip (`tooltipTitle`, `tooltip`, `shortcut`).
Rectangle {
    id: button

    property string text
    property string icon
    property string tooltipTitle: text
    property string tooltip
    property string shortcut
    property bool checkable: false
    property bool checked: false
    property bool flat: false
    property int iconSize: 14
    property color textColor: !enabled ? AItems.textDisabled : (highlighted ? AItems.textOnAccent : AItems.text)
    readonly property bool pressed: area.pressed
    readonly property bool hovered: area.containsMouse
    readonly property bool highlighted: checked || pressed

    signal clicked()

    implicitWidth: Math.max(height, content.implicitWidth + (text.length > 0 ? 16 : 6))
    implicitHeight: AItems.controlHeight
    radius: AItems.radius
    color: highlighted ? (hovered ? AItems.accentHover : AItems.accent)
                       : (flat && !hovered ? "transparent" : (hovered ? AItems.buttonHover : AItems.buttonUp))
    border.color: flat ? "transparent" : AItems.border
    opacity: enabled ? 1.0 : 0.6
    activeFocusOnTab: true

    function press() {
        if (!enabled)
            return
        if (checkable)
            checked = !checked
        clicked()
    }

    Keys.onPressed: {
        if (event.key === Qt.Key_Space || event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
            press()
            event.accepted = true
        }
    }

    Row {
        id: content
        anchors.centerIn: parent
        spacing: 5
        ColoredImage {
            visible: button.icon.length > 0
            width: button.iconSize
            height: button.iconSize
            anchors.verticalCenter: parent.verticalCenter
            source: button.icon
            color: button.textColor
        }
        Label {
            visible: button.text.length > 0
            anchors.verticalCenter: parent.verticalCenter
            text: button.text
            color: button.textColor
            elide: Text.ElideNone
        }
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: button.press()
    }
    Tooltip {
        title: button.tooltipTitle
        text: button.tooltip
        shortcut: button.shortcut
    }
    FocusFrame {}
}
