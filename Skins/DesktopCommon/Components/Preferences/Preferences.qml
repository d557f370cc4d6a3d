import QtQuick 2.5
import QtQuick.Window 2.2
import "../../Scheme"
import "../../Items/Buttons"
import "../../Items/ColoredImage"
import "../../Items/Primitives"
import "../../Items/Tooltip"
import "Entries"

// The preferences ("/GUI/ShowPreferences": the menu, Ctrl+, or the
// platform's key): a page over the window with its sections on the left
// (audio, library, analysis, decks, interface) and the chosen section's
// entries, each bound to its preference in the state tree. The close
// button and Escape close it.
FocusScope {
    id: preferences

    readonly property var show: Vantor.getProperty("/GUI/ShowPreferences")
    readonly property bool shown: show && show.translator ? show.translator.state === true : false
    property int section: 0
    readonly property var pages: [audio, library, analysis, decks, interfacePage]

    function close() {
        if (show && show.translator)
            show.translator.state = false
    }

    objectName: "preferences"
    visible: shown
    // The controls below show no tooltips through the page.
    readonly property bool coversTooltips: true
    z: 50

    onShownChanged: {
        if (shown)
            forceActiveFocus()
        else if (activeFocus)
            focus = false
    }
    Keys.onEscapePressed: close()
    // Up and Down step through the sections while no entry has the keys.
    Keys.onUpPressed: section = Math.max(0, section - 1)
    Keys.onDownPressed: section = Math.min(pages.length - 1, section + 1)
    // Escape closes the page wherever the keys are (a field inside it too),
    // except while a drop-down list open on it has them: the list's own
    // Escape closes it first (two shortcuts for one key would both go
    // unused).
    readonly property bool listHasKeys: Window.activeFocusItem !== null
                                        && Window.activeFocusItem.entriesMenu !== undefined
    Shortcut {
        sequence: "Escape"
        context: Qt.ApplicationShortcut
        enabled: preferences.shown && !preferences.listHasKeys
        onActivated: preferences.close()
    }

    APreferences { id: look }

    // The window behind, dimmed; a click there does nothing.
    Rectangle {
        anchors.fill: parent
        color: "#b0000000"
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            onWheel: wheel.accepted = true
        }
    }
    Rectangle {
        id: panel
        objectName: "preferencesPanel"
        anchors.centerIn: parent
        width: Math.min(parent.width - 40, 980)
        height: Math.min(parent.height - 40, 660)
        radius: AItems.radius
        color: look.background
        border.color: AItems.border

        Item {
            id: titleBar
            width: parent.width
            height: 48
            ColoredImage {
                id: titleGlyph
                x: 16
                anchors.verticalCenter: parent.verticalCenter
                width: 18
                height: 18
                source: "preferences"
                color: AItems.accent
            }
            Label {
                anchors.left: titleGlyph.right
                anchors.leftMargin: 10
                height: parent.height
                text: qsTr("Preferences")
                font.pixelSize: AItems.fontSizeTitle
                font.bold: true
            }
            Button {
                objectName: "preferencesClose"
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                icon: "close"
                text: qsTr("Close")
                tooltipTitle: qsTr("Close Preferences")
                tooltip: qsTr("Back to the decks and the library; every change is already in effect.")
                shortcut: "Esc"
                onClicked: preferences.close()
            }
            Separator {
                anchors.bottom: parent.bottom
                width: parent.width
            }
        }
        Column {
            id: sections
            anchors.top: titleBar.bottom
            anchors.topMargin: 8
            x: 8
            width: 180
            spacing: 2
            Repeater {
                model: preferences.pages.length
                Rectangle {
                    readonly property Item page: preferences.pages[index]
                    objectName: "preferencesSection" + index
                    width: sections.width
                    height: 34
                    radius: AItems.radius
                    color: preferences.section === index ? Qt.rgba(AItems.accent.r, AItems.accent.g, AItems.accent.b, 0.18)
                                                         : (area.containsMouse ? Qt.rgba(1, 1, 1, 0.05) : "transparent")
                    ColoredImage {
                        id: glyph
                        x: 10
                        anchors.verticalCenter: parent.verticalCenter
                        width: 16
                        height: 16
                        source: parent.page.icon
                        color: preferences.section === index ? AItems.accent : AItems.textDim
                    }
                    Label {
                        anchors.left: glyph.right
                        anchors.leftMargin: 10
                        height: parent.height
                        text: parent.page.title
                        color: preferences.section === index ? AItems.accent : AItems.text
                        font.bold: preferences.section === index
                    }
                    MouseArea {
                        id: area
                        anchors.fill: parent
                        hoverEnabled: true
                        onClicked: preferences.section = index
                    }
                    Tooltip {
                        title: parent.page.title
                    }
                }
            }
        }
        Separator {
            id: sectionLine
            vertical: true
            anchors.left: sections.right
            anchors.leftMargin: 8
            anchors.top: titleBar.bottom
            anchors.bottom: parent.bottom
        }
        Item {
            id: content
            anchors.left: sectionLine.right
            anchors.leftMargin: 20
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.top: titleBar.bottom
            anchors.topMargin: 4
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 8

            PreferencesPage {
                id: audio
                objectName: "preferencesAudio"
                anchors.fill: parent
                visible: preferences.section === 0
                title: qsTr("Audio")
                icon: "deck"
                SectionHeading { text: qsTr("Output") }
                ChoiceEntry {
                    path: "/Host/AudioDevices"
                    label: qsTr("Audio device")
                    hint: qsTr("Where the decks play: the sound card or the headphone output.")
                }
                SegmentedEntry {
                    path: "/Host/AudioDeviceSampleRates"
                    label: qsTr("Sample rate")
                    hint: qsTr("Samples a second; 44100 Hz suits most music.")
                    controlWidth: 320
                    displayText: function(text) { return text + " Hz" }
                }
                ChoiceEntry {
                    path: "/Host/AudioDeviceBufferSizes"
                    label: qsTr("Buffer size")
                    hint: qsTr("Samples the sound card takes at a time.")
                    displayText: function(text) { return text + " " + qsTr("samples") }
                }
                LatencyEntry {}
                InfoEntry {
                    path: "/Host/AudioThreadLoad"
                    label: qsTr("Audio load")
                    hint: qsTr("How much of each buffer's time the decks and the mixer take.")
                }
            }
            PreferencesPage {
                id: library
                objectName: "preferencesLibrary"
                anchors.fill: parent
                visible: preferences.section === 1
                title: qsTr("Library")
                icon: "collection"
                SectionHeading { text: qsTr("Folders") }
                FolderEntry {
                    path: "/Client/Librarian/LibraryPath"
                    label: qsTr("Library folder")
                    hint: qsTr("The folder that holds your library's databases.")
                    fallback: Vantor.localMusicFolder() + "/Korvel Library"
                }
                InfoEntry {
                    label: qsTr("Music folder")
                    hint: qsTr("Where the folder view starts.")
                    value: Vantor.localMusicFolder()
                }
                SectionHeading { text: qsTr("Other DJ programs") }
                SwitchEntry {
                    path: "/Client/Preferences/IntegrateITunesLibrary"
                    label: qsTr("Show the iTunes library")
                    hint: qsTr("Lists the playlists of your iTunes library in the collection tree.")
                }
                SwitchEntry {
                    path: "/Client/Preferences/IntegrateSeratoLibrary"
                    label: qsTr("Show the Serato library")
                }
                SwitchEntry {
                    path: "/Client/Preferences/IntegrateTraktorLibrary"
                    label: qsTr("Show the Traktor collection")
                }
                SwitchEntry {
                    path: "/Client/Preferences/IntegrateRekordBoxLibrary"
                    label: qsTr("Show the Rekordbox collection")
                }
                SectionHeading { text: qsTr("Upkeep") }
                ActionEntry {
                    path: "/Client/Librarian/ResetPlayedTracks"
                    label: qsTr("Played marks")
                    hint: qsTr("Forgets which tracks were played, for a fresh set.")
                    buttonText: qsTr("Reset Played Tracks")
                }
            }
            PreferencesPage {
                id: analysis
                objectName: "preferencesAnalysis"
                anchors.fill: parent
                visible: preferences.section === 2
                title: qsTr("Analysis")
                icon: "analysed"
                SectionHeading { text: qsTr("Tempo") }
                TempoRangeEntry {
                    label: qsTr("Tempo range")
                    hint: qsTr("Every tempo is stored halved or doubled into this range. A range of one octave, as each preset is, holds one reading of each tempo: in 78–155 a 174 BPM track is stored as 87. A wider range lets the beat choose the octave.")
                }
                ChoiceEntry {
                    path: "/Client/Preferences/Profile/Application/BPMRange"
                    label: qsTr("Tempo range preset")
                    hint: qsTr("A range to start from.")
                }
                SectionHeading { text: qsTr("Key") }
                SegmentedEntry {
                    path: "/Client/Librarian/Analyzer/AnalysisKeyDetection"
                    label: qsTr("Key detection")
                    hint: qsTr("Whether the analysis finds each track's key.")
                }
                KeyNotationEntry {
                    objectName: "keyNotation"
                    label: qsTr("Key notation")
                    hint: qsTr("How keys are written in the track list and on the decks.")
                }
                SegmentedEntry {
                    path: "/Client/Librarian/Analyzer/ImportKeys"
                    label: qsTr("Keys from tags")
                    hint: qsTr("Takes a key already written in a file's tags.")
                }
                SectionHeading { text: qsTr("When") }
                SwitchEntry {
                    path: "/Client/Preferences/AutoAnalysis"
                    label: qsTr("Analyse new tracks")
                    hint: qsTr("Analyses every track as it is added.")
                }
                ActionEntry {
                    path: "/Client/Librarian/Analyzer/AnalyzeUnanalyzed"
                    label: qsTr("Unanalysed tracks")
                    hint: qsTr("Analyses every track that has no tempo, key or waveform yet.")
                    buttonText: qsTr("Analyse Now")
                }
            }
            PreferencesPage {
                id: decks
                objectName: "preferencesDecks"
                anchors.fill: parent
                visible: preferences.section === 3
                title: qsTr("Decks")
                icon: "music"
                SectionHeading { text: qsTr("Loading") }
                SegmentedEntry {
                    path: "/Client/Preferences/Profile/Application/LockPlayingDeck"
                    label: qsTr("Lock playing deck")
                    hint: qsTr("A deck that plays takes no other track.")
                }
                SegmentedEntry {
                    path: "/Client/Preferences/Profile/Application/DefaultPlayBackPosition"
                    label: qsTr("Start position")
                    hint: qsTr("Where a loaded track starts.")
                    controlWidth: 300
                }
                SectionHeading { text: qsTr("Loops and cues") }
                SwitchEntry {
                    path: "/Client/Preferences/Profile/Application/QuantizeEnabled"
                    label: qsTr("Quantize")
                    hint: qsTr("Cues and loops snap to the beat grid.")
                }
                SegmentedEntry {
                    path: "/Client/Preferences/Profile/Application/DefaultLoopSize"
                    label: qsTr("Loop size")
                    hint: qsTr("Beats in a new loop.")
                }
                SegmentedEntry {
                    path: "/Client/Preferences/Profile/Application/BpmTolerance"
                    label: qsTr("Tempo tolerance")
                    hint: qsTr("How near a tempo the tempo filter box counts as a match.")
                    controlWidth: 340
                }
            }
            PreferencesPage {
                id: interfacePage
                objectName: "preferencesInterface"
                anchors.fill: parent
                visible: preferences.section === 4
                title: qsTr("Interface")
                icon: "preferences"
                SectionHeading { text: qsTr("Look") }
                ChoiceEntry {
                    path: "/GUI/Skin/Scheme/Select"
                    label: qsTr("Colour scheme")
                    hint: qsTr("The colours of the whole window.")
                }
                SwitchEntry {
                    path: "/GUI/TooltipMode"
                    label: qsTr("Tooltips")
                    hint: qsTr("Names every control and its key when the pointer rests on it.")
                }
                SwitchEntry {
                    path: "/GUI/EcoMode"
                    label: qsTr("Eco mode")
                    hint: qsTr("Draws fewer frames a second, for a laptop on its battery.")
                }
                SegmentedEntry {
                    path: "/Client/Preferences/FullScreenStyle"
                    label: qsTr("Full screen")
                    hint: qsTr("How the window fills the screen.")
                }
                SectionHeading { text: qsTr("Library browser") }
                SwitchEntry {
                    path: "/GUI/ShowFilterBoxes"
                    label: qsTr("Filter boxes")
                    hint: qsTr("Genre, artist, album, tempo and key boxes over the track list (F).")
                }
                SwitchEntry {
                    path: "/GUI/ShowDeviceView"
                    label: qsTr("Drives")
                    hint: qsTr("The attached drives above the collection tree (Ctrl+D).")
                }
                SwitchEntry {
                    path: "/GUI/ShowPrepareArea"
                    label: qsTr("Prepare list")
                    hint: qsTr("The prepare list under the collection tree.")
                }
            }
        }
    }
}
