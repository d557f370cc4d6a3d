import QtQuick 2.0

// The main window's colours.
QtObject {
    readonly property color background: backgroundColor.color
    readonly property color controlPanelTop: topColor.color
    readonly property color controlPanelBottom: bottomColor.color
    readonly property color highlight: highlightColor.color

    property SchemeColor backgroundColor: SchemeColor { path: "/Scheme/MainWindow/Background" }
    property SchemeColor topColor: SchemeColor { path: "/Scheme/MainWindow/ControlPanel/GradientTop" }
    property SchemeColor bottomColor: SchemeColor { path: "/Scheme/MainWindow/ControlPanel/GradientBottom" }
    property SchemeColor highlightColor: SchemeColor { path: "/Scheme/MainWindow/ControlPanel/TopHighlight" }
}
