import QtQuick 2.9

// The global shortcuts of the desktop skins. `keyPressed` and `keyReleased`
// get every key event of the main window and keep "/Client/Shift" equal to
// the Shift key. The main window disables the item while a dialog is open.
Item {
    id: shortCuts

    property bool aaaMode: false
    property int aaaPresses: 0
    readonly property bool isMac: Vantor.getOperatingSystem() === "macos"
    readonly property var deckCountProperty: Vantor.getProperty("/Engine/DeckCount")
    readonly property int deckCount: deckCountProperty && deckCountProperty.translator
                                     ? Math.max(0, Math.min(4, deckCountProperty.translator.unnormalized)) : 0
    readonly property alias loadShortCuts: loadRepeater
    readonly property alias unloadShortCuts: unloadRepeater
    property alias preferences: preferencesShortCut
    property alias search: searchShortCut
    property alias quit: quitShortCut

    visible: false

    function setShift(pressed) {
        var shift = Vantor.getProperty("/Client/Shift")
        if (shift && shift.translator && shift.translator.state !== pressed)
            shift.translator.state = pressed
    }
    function keyPressed(event) {
        setShift((event.modifiers & Qt.ShiftModifier) !== 0 || event.key === Qt.Key_Shift)
    }
    function keyReleased(event) {
        setShift((event.modifiers & Qt.ShiftModifier) !== 0 && event.key !== Qt.Key_Shift)
    }

    ShortCut {
        id: preferencesShortCut
        text: qsTr("Preferences")
        shortcut: shortCuts.isMac ? StandardKey.Preferences : "CTRL+,"
        path: "/GUI/ShowPreferences"
    }
    ShortCut {
        text: qsTr("Tooltips")
        shortcut: "Ctrl+T"
        path: "/GUI/TooltipMode"
    }
    ShortCut {
        text: qsTr("Start System Test")
        shortcut: "ALT+T"
        enabled: Vantor.isBeta()
        path: "/QmlTesting/StartSystemTest"
    }
    ShortCut {
        text: qsTr("Full Screen")
        shortcut: StandardKey.FullScreen
        path: "/GUI/FullScreenActive"
    }
    ShortCut {
        text: qsTr("Time Display")
        shortcut: "T"
        path: "/Client/Preferences/Profile/Application/TimeDisplayMode"
    }
    ShortCut {
        id: searchShortCut
        text: qsTr("Search")
        shortcut: StandardKey.Find
        path: "/Client/Librarian/Search"
    }
    ShortCut {
        text: qsTr("Filters")
        shortcut: "F"
        path: "/GUI/ShowFilterBoxes"
    }
    ShortCut {
        text: qsTr("Move Focus Forward")
        shortcut: "Tab"
        path: "/Qml/ControlFocus/FocusArea"
    }
    ShortCut {
        text: qsTr("Move Focus Backward")
        shortcut: "Shift+Tab"
        path: "/Qml/ControlFocus/FocusArea"
        direction: -1
    }
    ShortCut {
        text: qsTr("Switch Collections")
        shortcut: shortCuts.isMac ? "ALT+Tab" : "CTRL+Tab"
        path: "/Client/Librarian/Collections"
    }
    ShortCut {
        text: qsTr("Switch Collections Backwards")
        shortcut: shortCuts.isMac ? "ALT+Shift+Tab" : "CTRL+Shift+Tab"
        path: "/Client/Librarian/Collections"
        direction: -1
    }
    ShortCut {
        text: qsTr("Toggle Device View")
        shortcut: "CTRL+D"
        path: "/GUI/ShowDeviceView"
    }
    ShortCut {
        text: qsTr("Waveform Zoom-in")
        shortcut: [StandardKey.ZoomIn, "CTRL+="]
        path: "/Engine/Master/WaveformZoom"
    }
    ShortCut {
        text: qsTr("Waveform Zoom-out")
        shortcut: StandardKey.ZoomOut
        path: "/Engine/Master/WaveformZoom"
        direction: -1
    }
    ShortCut {
        text: qsTr("Reset Waveform Zoom")
        shortcut: "CTRL+0"
        path: "/Engine/Master/WaveformZoom"
        toDefault: true
    }
    Repeater {
        id: loadRepeater
        model: shortCuts.deckCount
        ShortCut {
            text: qsTr("Load To Deck %1").arg(index + 1)
            shortcut: "CTRL+" + (index + 1)
            path: "/Client/Librarian/LoadToDeck" + (index + 1)
        }
    }
    Repeater {
        id: unloadRepeater
        model: shortCuts.deckCount
        ShortCut {
            text: qsTr("Unload Deck %1").arg(index + 1)
            shortcut: "Shift+CTRL+" + (index + 1)
            path: "/Engine/Deck" + (index + 1) + "/Unload"
        }
    }
    ShortCut {
        text: qsTr("AAA")
        tooltip: qsTr("Enable AAA Mode")
        shortcut: "Ctrl+Shift+Alt+A"
        onActivated: {
            shortCuts.aaaPresses += 1
            aaaTimer.restart()
            if (shortCuts.aaaPresses >= 3) {
                shortCuts.aaaMode = !shortCuts.aaaMode
                shortCuts.aaaPresses = 0
            }
        }
    }
    Timer {
        id: aaaTimer
        interval: 1000
        repeat: false
        onTriggered: shortCuts.aaaPresses = 0
    }
    ShortCut {
        text: qsTr("Spawn Fake Jobs")
        shortcut: "J"
        enabled: shortCuts.aaaMode
        path: "/Jobs/SpawnFakeJobs"
    }
    ShortCut {
        shortcut: StandardKey.New
    }
    // The main window asks before it quits.
    ShortCut {
        id: quitShortCut
        text: qsTr("Quit")
        tooltip: qsTr("Asks whether to quit %1.").arg(Qt.application.displayName)
        shortcut: StandardKey.Quit
    }
}
