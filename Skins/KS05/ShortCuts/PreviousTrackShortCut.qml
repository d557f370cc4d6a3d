import QtQuick 2.9
import "../../DesktopCommon/ShortCuts"

// "Previous Track / Restart Track" of one deck: deck 1 on "CTRL+Up", deck 2 on "ALT+CTRL+Up".
ShortCut {
    property int deck: 1
    text: qsTr("Previous Track / Restart Track")
    tooltip: qsTr("Restarts the track, or loads the previous one when at its start.")
    shortcut: deck === 1 ? "CTRL+Up" : "ALT+CTRL+Up"
    path: "/Engine/Deck" + deck + "/Track/PreviousTrack"
}
