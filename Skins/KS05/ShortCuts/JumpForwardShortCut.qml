import QtQuick 2.9
import "../../DesktopCommon/ShortCuts"

// "Jump Forward" of one deck: deck 1 on "CTRL+Right", deck 2 on "Alt+CTRL+Right".
ShortCut {
    property int deck: 1
    text: qsTr("Jump Forward")
    tooltip: qsTr("Jumps forward by the beat jump size.")
    shortcut: deck === 1 ? "CTRL+Right" : "Alt+CTRL+Right"
    path: "/Engine/Deck" + deck + "/Track/BeatJump/JumpForward"
}
