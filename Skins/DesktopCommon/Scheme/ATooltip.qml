import QtQuick 2.0

// The tooltip layer's colours.
QtObject {
    readonly property color background: backgroundColor.color
    readonly property color title: titleColor.color
    readonly property color text: textColor.color

    property SchemeColor backgroundColor: SchemeColor { path: "/Scheme/Tooltip/Background" }
    property SchemeColor titleColor: SchemeColor { path: "/Scheme/Tooltip/Title" }
    property SchemeColor textColor: SchemeColor { path: "/Scheme/Tooltip/Text" }
}
