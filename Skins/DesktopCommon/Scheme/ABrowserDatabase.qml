import QtQuick 2.0

// The library browser's colours.
QtObject {
    readonly property color background: backgroundColor.color
    readonly property color separator: separatorColor.color
    readonly property color focusArea: focusColor.color

    property SchemeColor backgroundColor: SchemeColor { path: "/Scheme/BrowserDatabase/Background" }
    property SchemeColor separatorColor: SchemeColor { path: "/Scheme/BrowserDatabase/Separator" }
    property SchemeColor focusColor: SchemeColor { path: "/Scheme/BrowserDatabase/FocusArea" }
}
