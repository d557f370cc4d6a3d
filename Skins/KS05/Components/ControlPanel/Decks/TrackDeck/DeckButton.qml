import QtQuick 2.5
import "../../../../../DesktopCommon/Scheme"
import "../../../../../DesktopCommon/Items/Primitives"
import "../../../../../DesktopCommon/Items/Tooltip"

// A deck's transport button: lit in the deck's colour while `lit`; it
// signals the press and the release (a cue is held), and a click. Not
// `available`, it is dimmed and takes no new press; a press under way still
// ends with its release when the button turns unavailable while held (the
// loop out that its own press disables), not in the middle of that change.
Rectangle {
    id: button

    property string text
    property bool lit: false
    property color litColor: AItems.accent
    property string tooltipTitle: text
    property string tooltip
    property string shortcut
    property bool available: true
    readonly property bool pressed: area.pressed && area.taken

    signal pressedDown()
    signal released()

    implicitWidth: 48
    implicitHeight: 26
    radius: 3
    color: lit ? litColor : (area.containsMouse ? AItems.buttonHover : AItems.buttonUp)
    border.color: lit ? Qt.lighter(litColor, 1.2) : (pressed ? litColor : AItems.border)
    opacity: available ? 1.0 : 0.4
    activeFocusOnTab: true

    Keys.onSpacePressed: if (available) { pressedDown(); released() }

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
        // Whether the press under way was taken.
        property bool taken: false
        onPressed: {
            taken = button.available
            if (taken)
                button.pressedDown()
        }
        onReleased: if (taken) { taken = false; button.released() }
        onCanceled: if (taken) { taken = false; button.released() }
    }
    Tooltip {
        title: button.tooltipTitle
        text: button.tooltip
        shortcut: button.shortcut
    }
    FocusFrame {}
}
