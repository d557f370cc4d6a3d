import QtQuick 2.9
import "../../DesktopCommon/ShortCuts"

// "Play / Pause" of one deck: deck 1 on "SPACE", deck 2 on "CTRL+SPACE" ("ALT+SPACE" on macOS).
ShortCut {
    property int deck: 1
    text: qsTr("Play / Pause")
    tooltip: qsTr("Plays and Pauses the deck.")
    shortcut: deck === 1 ? "SPACE" : (Vantor.getOperatingSystem() === "macos" ? "ALT+SPACE" : "CTRL+SPACE")
    path: "/Engine/Deck" + deck + "/Play"
}
