import QtQuick 2.5
import "../../../../../DesktopCommon/Scheme"
import "../../../../../DesktopCommon/Items/Primitives"
import "../../../../../DesktopCommon/Items/Tooltip"

// A deck's transport button: lit in the deck's colour while `lit`; it
// signals the press and the release (a cue is held), and a click. Not
// enabled, it is dimmed and takes no press.
Rectangle {
    id: button

    property string text
    property bool lit: false
    property color litColor: AItems.accent
    property string tooltipTitle: text
    property string tooltip
    property string shortcut
    readonly property bool pressed: area.pressed

    signal pressedDown()
    signal released()

    implicitWidth: 48
    implicitHeight: 26
    radius: 3
    color: lit ? litColor : (area.containsMouse ? AItems.buttonHover : AItems.buttonUp)
    border.color: lit ? Qt.lighter(litColor, 1.2) : (pressed ? litColor : AItems.border)
    opacity: enabled ? 1.0 : 0.4
    activeFocusOnTab: true

    Keys.onSpacePressed: { pressedDown(); released() }

    Label {
        anchors.centerIn: parent
        text: button.text
        color: button.lit ? AItems.textOnAccent : AItems.text
        font.bold: true
        font.pixelSize: AItems.fontSizeSmall
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onPressed: button.pressedDown()
        onReleased: button.released()
        onCanceled: button.released()
    }
    Tooltip {
        title: button.tooltipTitle
        text: button.tooltip
        shortcut: button.shortcut
    }
    FocusFrame {}
}
