import QtQuick 2.0
import "../../../DesktopCommon/Scheme"

// The about box's colours.
QtObject {
    readonly property color background: backgroundColor.color
    readonly property color text: textColor.color

    property SchemeColor backgroundColor: SchemeColor { path: "/Scheme/Default/Dialog/Background" }
    property SchemeColor textColor: SchemeColor { path: "/Scheme/Default/Dialog/Text" }
}
