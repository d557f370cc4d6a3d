pragma Singleton
import QtQuick 2.5

// The colours, sizes and font of the shared controls (Items), read once
// from the scheme properties under "/Scheme/" for the whole window: text,
// the accent, panels, borders and the three states of a button.
QtObject {
    readonly property string fontFamily: "Roboto"
    // Never below 11 px: the window is read at arm's length in a dark booth.
    readonly property int fontSizeSmall: 11
    readonly property int fontSize: 12
    readonly property int fontSizeLarge: 14
    readonly property int fontSizeTitle: 18
    readonly property int rowHeight: 22
    readonly property int controlHeight: 24
    readonly property int radius: 3

    readonly property color text: textColor.color
    readonly property color textDim: textDimColor.color
    readonly property color textDisabled: textDisabledColor.color
    readonly property color accent: accentColor.color
    readonly property color accentHover: accentHoverColor.color
    readonly property color background: backgroundColor.color
    readonly property color panel: panelColor.color
    readonly property color border: borderColor.color
    readonly property color buttonUp: buttonUpColor.color
    readonly property color buttonHover: buttonHoverColor.color
    readonly property color buttonInactive: buttonInactiveColor.color
    readonly property color warning: warningColor.color
    readonly property color error: errorColor.color
    readonly property color menuBackground: menuBackgroundColor.color
    readonly property color field: fieldColor.color
    // Text and marks drawn on the accent colour.
    readonly property color textOnAccent: "#101113"
    // The keyboard focus: always visible, in the accent colour.
    readonly property color focus: accentColor.color

    property SchemeColor textColor: SchemeColor { path: "/Scheme/Preferences/Text" }
    property SchemeColor textDimColor: SchemeColor { path: "/Scheme/BrowserDatabase/TrackList/RowTrackPlayedThisSession" }
    property SchemeColor textDisabledColor: SchemeColor { path: "/Scheme/Default/Button/Foreground/Inactive" }
    property SchemeColor accentColor: SchemeColor { path: "/Scheme/MainWindow/ControlPanel/TopHighlight" }
    property SchemeColor accentHoverColor: SchemeColor { path: "/Scheme/Default/Button/Background/DownHover" }
    property SchemeColor backgroundColor: SchemeColor { path: "/Scheme/MainWindow/Background" }
    property SchemeColor panelColor: SchemeColor { path: "/Scheme/BrowserDatabase/Collections/SecondaryBackground" }
    property SchemeColor borderColor: SchemeColor { path: "/Scheme/Default/BackgroundBorder" }
    property SchemeColor buttonUpColor: SchemeColor { path: "/Scheme/Default/Button/Background/Up" }
    property SchemeColor buttonHoverColor: SchemeColor { path: "/Scheme/Default/Button/Background/UpHover" }
    property SchemeColor buttonInactiveColor: SchemeColor { path: "/Scheme/Default/Button/Background/Inactive" }
    property SchemeColor warningColor: SchemeColor { path: "/Scheme/Decks/DeckWarning" }
    property SchemeColor errorColor: SchemeColor { path: "/Scheme/Decks/KeyInvalid" }
    property SchemeColor menuBackgroundColor: SchemeColor { path: "/Scheme/Default/Dialog/Background" }
    property SchemeColor fieldColor: SchemeColor { path: "/Scheme/Meter/Background" }
}
