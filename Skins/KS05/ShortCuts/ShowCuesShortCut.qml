import QtQuick 2.9
import "../../DesktopCommon/ShortCuts"

// "Hot Cues" of one deck: deck 1 on "CTRL+K", deck 2 on "ALT+CTRL+K".
ShortCut {
    property int deck: 1
    text: qsTr("Hot Cues")
    tooltip: qsTr("Shows the hot cues on the pads.")
    shortcut: deck === 1 ? "CTRL+K" : "ALT+CTRL+K"
    path: "/Engine/Deck" + deck + "/Pads/View"
    setValue: "CUES"
}
