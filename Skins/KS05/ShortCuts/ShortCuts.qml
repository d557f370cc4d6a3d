import QtQuick 2.9
import "../../DesktopCommon/ShortCuts" as Common
import "../../Common/Scripts/States.js" as States

// The desktop skin's shortcuts: the global ones and those of decks 1 and 2.
// The pad keys of a deck work only while its track is loaded and analysed.
Common.ShortCuts {
    id: shortCuts

    readonly property alias deck1: deck1
    readonly property alias deck2: deck2

    Common.ShortCut {
        text: qsTr("Sync All")
        tooltip: qsTr("Syncs all decks.")
        shortcut: "S"
        path: "/Engine/Sync/SyncAll"
    }
    Common.ShortCut {
        text: qsTr("Un-Sync All")
        tooltip: qsTr("Un-syncs all decks.")
        shortcut: "Shift+S"
        path: "/Engine/Sync/UnSyncAll"
    }

    Item {
        id: deck1
        readonly property int deck: 1
        readonly property var songLoaded: Vantor.getProperty("/Engine/Deck1/Track/SongLoaded")
        readonly property var songAnalyzed: Vantor.getProperty("/Engine/Deck1/Track/SongAnalyzed")
        readonly property bool padsEnabled: States.isOn(songLoaded) && States.isOn(songAnalyzed)
        readonly property alias pads: pads1
        visible: false

        PlayShortCut { deck: 1 }
        Common.SetCueShortCut { deck: 1; shortcut: "C" }
        Common.KeyLockShortCut { deck: 1; shortcut: "K" }
        Common.SetAnchorShortCut { deck: 1; shortcut: "M" }
        Common.DeleteAnchorShortCut { deck: 1; shortcut: "Shift+M" }
        JumpForwardShortCut { deck: 1 }
        JumpBackwardShortCut { deck: 1 }
        PreviousTrackShortCut { deck: 1 }
        NextTrackShortCut { deck: 1 }
        ShowCuesShortCut { deck: 1 }
        ShowLoopsShortCut { deck: 1 }
        Repeater {
            id: pads1
            model: 8
            Item {
                readonly property alias trigger: trigger1
                readonly property alias remove: remove1
                enabled: deck1.padsEnabled
                Common.ShortCut {
                    id: trigger1
                    text: qsTr("Set or Trigger Pad %1").arg(index + 1)
                    tooltip: qsTr("Sets the pad, or triggers it when it is set.")
                    shortcut: "" + (index + 1)
                    path: "/Engine/Deck1/Pads/Pad" + (index + 1) + "/Action"
                }
                Common.ShortCut {
                    id: remove1
                    text: qsTr("Delete Pad %1").arg(index + 1)
                    tooltip: qsTr("Deletes what the pad holds.")
                    shortcut: "Shift+" + (index + 1)
                    path: "/Engine/Deck1/Pads/Pad" + (index + 1) + "/ShiftAction"
                }
            }
        }
    }

    Item {
        id: deck2
        readonly property int deck: 2
        readonly property var songLoaded: Vantor.getProperty("/Engine/Deck2/Track/SongLoaded")
        readonly property var songAnalyzed: Vantor.getProperty("/Engine/Deck2/Track/SongAnalyzed")
        readonly property bool padsEnabled: States.isOn(songLoaded) && States.isOn(songAnalyzed)
        readonly property alias pads: pads2
        visible: false

        PlayShortCut { deck: 2 }
        Common.SetCueShortCut { deck: 2; shortcut: "ALT+C" }
        Common.KeyLockShortCut { deck: 2; shortcut: "ALT+K" }
        Common.SetAnchorShortCut { deck: 2; shortcut: "Alt+M" }
        Common.DeleteAnchorShortCut { deck: 2; shortcut: "Alt+Shift+M" }
        JumpForwardShortCut { deck: 2 }
        JumpBackwardShortCut { deck: 2 }
        PreviousTrackShortCut { deck: 2 }
        NextTrackShortCut { deck: 2 }
        ShowCuesShortCut { deck: 2 }
        ShowLoopsShortCut { deck: 2 }
        Repeater {
            id: pads2
            model: 8
            Item {
                readonly property alias trigger: trigger2
                readonly property alias remove: remove2
                enabled: deck2.padsEnabled
                Common.ShortCut {
                    id: trigger2
                    text: qsTr("Set or Trigger Pad %1").arg(index + 1)
                    tooltip: qsTr("Sets the pad, or triggers it when it is set.")
                    shortcut: "ALT+" + (index + 1)
                    path: "/Engine/Deck2/Pads/Pad" + (index + 1) + "/Action"
                }
                Common.ShortCut {
                    id: remove2
                    text: qsTr("Delete Pad %1").arg(index + 1)
                    tooltip: qsTr("Deletes what the pad holds.")
                    shortcut: "Shift+ALT+" + (index + 1)
                    path: "/Engine/Deck2/Pads/Pad" + (index + 1) + "/ShiftAction"
                }
            }
        }
    }
}
