import QtQuick 2.0

// The library browser's colours: its panels, the source tree, the search
// bar, the track list's rows, header and grid, and the status bar.
QtObject {
    readonly property color background: backgroundColor.color
    readonly property color separator: separatorColor.color
    readonly property color focusArea: focusColor.color
    readonly property color panel: panelColor.color

    readonly property color treeText: treeTextColor.color
    readonly property color treeTextFocus: treeTextFocusColor.color
    readonly property color treeCurrent: treeCurrentColor.color
    readonly property color deviceText: deviceTextColor.color
    readonly property color deviceTextActive: deviceTextActiveColor.color

    readonly property color searchText: searchTextColor.color
    readonly property color searchHint: searchHintColor.color

    readonly property color row: rowColor.color
    readonly property color rowAlternate: rowAlternateColor.color
    readonly property color rowSelected: rowSelectedColor.color
    readonly property color rowText: rowTextColor.color
    readonly property color rowTextDim: rowTextDimColor.color
    readonly property color rowMissing: rowMissingColor.color
    readonly property color analyzed: analyzedColor.color
    readonly property color columnGrid: columnGridColor.color
    readonly property color header: headerColor.color
    readonly property color headerText: headerTextColor.color
    readonly property color headerSorted: headerSortedColor.color
    readonly property color noResult: noResultColor.color

    readonly property color statusBar: statusBarColor.color
    readonly property color statusBarBorder: statusBarBorderColor.color
    readonly property color progress: progressColor.color

    property SchemeColor backgroundColor: SchemeColor { path: "/Scheme/BrowserDatabase/Background" }
    property SchemeColor separatorColor: SchemeColor { path: "/Scheme/BrowserDatabase/Separator" }
    property SchemeColor focusColor: SchemeColor { path: "/Scheme/BrowserDatabase/FocusArea" }
    property SchemeColor panelColor: SchemeColor { path: "/Scheme/BrowserDatabase/Collections/SecondaryBackground" }
    property SchemeColor treeTextColor: SchemeColor { path: "/Scheme/TreeView/Entry/Foreground" }
    property SchemeColor treeTextFocusColor: SchemeColor { path: "/Scheme/TreeView/Entry/ForegroundActiveFocus" }
    property SchemeColor treeCurrentColor: SchemeColor { path: "/Scheme/TreeView/Entry/BackgroundCurrent" }
    property SchemeColor deviceTextColor: SchemeColor { path: "/Scheme/BrowserDatabase/DeviceLabel/Foreground" }
    property SchemeColor deviceTextActiveColor: SchemeColor { path: "/Scheme/BrowserDatabase/DeviceLabel/ForegroundActive" }
    property SchemeColor searchTextColor: SchemeColor { path: "/Scheme/BrowserDatabase/SearchBar/Font" }
    property SchemeColor searchHintColor: SchemeColor { path: "/Scheme/BrowserDatabase/TrackList/RowTrackPlayedLastSession" }
    property SchemeColor rowColor: SchemeColor { path: "/Scheme/BrowserDatabase/TrackList/Row" }
    property SchemeColor rowAlternateColor: SchemeColor { path: "/Scheme/BrowserDatabase/TrackList/RowAlternate" }
    property SchemeColor rowSelectedColor: SchemeColor { path: "/Scheme/BrowserDatabase/TrackList/RowSelected" }
    property SchemeColor rowTextColor: SchemeColor { path: "/Scheme/BrowserDatabase/PrepareList/Song" }
    property SchemeColor rowTextDimColor: SchemeColor { path: "/Scheme/BrowserDatabase/TrackList/RowTrackPlayedThisSession" }
    property SchemeColor rowMissingColor: SchemeColor { path: "/Scheme/BrowserDatabase/TrackList/RowTrackMissing" }
    property SchemeColor analyzedColor: SchemeColor { path: "/Scheme/BrowserDatabase/TrackList/TrackAnalyzed" }
    property SchemeColor columnGridColor: SchemeColor { path: "/Scheme/BrowserDatabase/TrackList/ColumnGrid" }
    property SchemeColor headerColor: SchemeColor { path: "/Scheme/BrowserDatabase/Collections/SecondaryBackground" }
    property SchemeColor headerTextColor: SchemeColor { path: "/Scheme/BrowserDatabase/TrackList/SortIndicator" }
    property SchemeColor headerSortedColor: SchemeColor { path: "/Scheme/BrowserDatabase/TrackList/ColumnHeaderSorted" }
    property SchemeColor noResultColor: SchemeColor { path: "/Scheme/BrowserDatabase/TrackList/NoSearchResultHint" }
    property SchemeColor statusBarColor: SchemeColor { path: "/Scheme/BrowserDatabase/TrackList/StatusBarBackground" }
    property SchemeColor statusBarBorderColor: SchemeColor { path: "/Scheme/BrowserDatabase/TrackList/StatusBarBorder" }
    property SchemeColor progressColor: SchemeColor { path: "/Scheme/BrowserDatabase/TrackList/ProgressBarProgress" }
}
