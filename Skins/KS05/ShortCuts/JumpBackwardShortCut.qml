import QtQuick 2.9
import "../../DesktopCommon/ShortCuts"

// "Jump Back" of one deck: deck 1 on "CTRL+Left", deck 2 on "Alt+CTRL+Left".
ShortCut {
    property int deck: 1
    text: qsTr("Jump Back")
    tooltip: qsTr("Jumps back by the beat jump size.")
    shortcut: deck === 1 ? "CTRL+Left" : "Alt+CTRL+Left"
    path: "/Engine/Deck" + deck + "/Track/BeatJump/JumpBack"
}
