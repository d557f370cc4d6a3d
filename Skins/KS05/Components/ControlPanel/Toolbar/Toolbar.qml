import QtQuick 2.0
import "DeckMode"
import "../../../Scheme/Toolbar"
import "../../../../DesktopCommon/Components/ControlPanel/Toolbar"

// The toolbar over the decks: the decks' modes on the left, the clock, the
// battery and the buttons for tooltips, preferences, full screen and about
// on the right.
Rectangle {
    objectName: "toolbar"
    height: look.height
    color: look.background

    AToolbar { id: look }

    Row {
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        anchors.leftMargin: 6
        spacing: 4
        DeckModeButton { deck: 1 }
        DeckModeButton { deck: 2 }
    }
    Clock {
        anchors.centerIn: parent
    }
    Row {
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.rightMargin: 6
        spacing: 4
        BatteryMeter { anchors.verticalCenter: parent.verticalCenter }
        Item { width: 8; height: 1 }
        TooltipsButton {}
        PreferencesButton {}
        FullscreenButton {}
        AboutButton {}
    }
}
