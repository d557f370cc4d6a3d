import QtQuick 2.0

// A deck's colours and type sizes: its panel, the tempo display, the key
// marks, the warning, and the two waveforms' colours.
QtObject {
    readonly property string fontFamily: "Roboto"
    readonly property int titleSize: 15
    readonly property int textSize: 12
    readonly property int smallSize: 11
    // Tempo and remaining time are the largest numbers on a deck.
    readonly property int numberSize: 20

    readonly property color background: backgroundColor.color
    readonly property color text: textColor.color
    readonly property color number: numberColor.color
    readonly property color warning: warningColor.color
    readonly property color keyMaster: keyMasterColor.color
    readonly property color keyInvalid: keyInvalidColor.color
    readonly property color overviewBackground: overviewBackgroundColor.color
    readonly property color nowLine: nowLineColor.color
    readonly property color buttonUp: buttonUpColor.color
    readonly property color buttonHover: buttonHoverColor.color
    readonly property color buttonText: buttonTextColor.color
    readonly property color buttonInactive: buttonInactiveColor.color
    readonly property color cue: "#f78d46"
    readonly property color loop: "#53eab3"
    readonly property color track: "#2a2b2e"

    property SchemeColor backgroundColor: SchemeColor { path: "/Scheme/Decks/DeckInfo/Background" }
    property SchemeColor textColor: SchemeColor { path: "/Scheme/Decks/DeckInfo/Foreground" }
    property SchemeColor numberColor: SchemeColor { path: "/Scheme/Decks/BPMDisplay/Display" }
    property SchemeColor warningColor: SchemeColor { path: "/Scheme/Decks/DeckWarning" }
    property SchemeColor keyMasterColor: SchemeColor { path: "/Scheme/Decks/KeyMaster" }
    property SchemeColor keyInvalidColor: SchemeColor { path: "/Scheme/Decks/KeyInvalid" }
    property SchemeColor overviewBackgroundColor: SchemeColor { path: "/Scheme/Decks/TrackDeck/WaveformOverview/Background" }
    property SchemeColor nowLineColor: SchemeColor { path: "/Scheme/Decks/TrackDeck/WaveformOverview/NowLineColor" }
    property SchemeColor buttonUpColor: SchemeColor { path: "/Scheme/Decks/GenericButton/Background/Up" }
    property SchemeColor buttonHoverColor: SchemeColor { path: "/Scheme/Decks/GenericButton/Background/UpHover" }
    property SchemeColor buttonTextColor: SchemeColor { path: "/Scheme/Decks/GenericButton/Foreground/Up" }
    property SchemeColor buttonInactiveColor: SchemeColor { path: "/Scheme/Decks/GenericButton/Background/Inactive" }

    // The waveforms' colours.
    property SchemeColor overviewElapsedLow: SchemeColor { path: "/Scheme/Decks/TrackDeck/WaveformOverview/ElapsedLowColor" }
    property SchemeColor overviewElapsedMid: SchemeColor { path: "/Scheme/Decks/TrackDeck/WaveformOverview/ElapsedMidColor" }
    property SchemeColor overviewElapsedHigh: SchemeColor { path: "/Scheme/Decks/TrackDeck/WaveformOverview/ElapsedHighColor" }
    property SchemeColor overviewRemainingLow: SchemeColor { path: "/Scheme/Decks/TrackDeck/WaveformOverview/RemainingLowColor" }
    property SchemeColor overviewRemainingMid: SchemeColor { path: "/Scheme/Decks/TrackDeck/WaveformOverview/RemainingMidColor" }
    property SchemeColor overviewRemainingHigh: SchemeColor { path: "/Scheme/Decks/TrackDeck/WaveformOverview/RemainingHighColor" }
    property SchemeColor waveHeightLow: SchemeColor { path: "/Scheme/Decks/TrackDeck/Waveform/HeightLow" }
    property SchemeColor waveHeightMid: SchemeColor { path: "/Scheme/Decks/TrackDeck/Waveform/HeightMid" }
    property SchemeColor waveHeightHigh: SchemeColor { path: "/Scheme/Decks/TrackDeck/Waveform/HeightHigh" }
    property SchemeColor waveColorLow: SchemeColor { path: "/Scheme/Decks/TrackDeck/Waveform/ColorLow" }
    property SchemeColor waveColorMid: SchemeColor { path: "/Scheme/Decks/TrackDeck/Waveform/ColorMid" }
    property SchemeColor waveColorHigh: SchemeColor { path: "/Scheme/Decks/TrackDeck/Waveform/ColorHigh" }
}
