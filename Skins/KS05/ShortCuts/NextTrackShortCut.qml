import QtQuick 2.9
import "../../DesktopCommon/ShortCuts"

// "Next Track" of one deck: deck 1 on "CTRL+Down", deck 2 on "ALT+CTRL+Down".
ShortCut {
    property int deck: 1
    text: qsTr("Next Track")
    tooltip: qsTr("Loads the next track of the list.")
    shortcut: deck === 1 ? "CTRL+Down" : "ALT+CTRL+Down"
    path: "/Engine/Deck" + deck + "/Track/NextTrack"
}
