import QtQuick 2.9
import "../../DesktopCommon/ShortCuts"

// "Saved Loops" of one deck: deck 1 on "CTRL+L", deck 2 on "ALT+CTRL+L".
ShortCut {
    property int deck: 1
    text: qsTr("Saved Loops")
    tooltip: qsTr("Shows the saved loops on the pads.")
    shortcut: deck === 1 ? "CTRL+L" : "ALT+CTRL+L"
    path: "/Engine/Deck" + deck + "/Pads/View"
    setValue: "LOOPS"
}
