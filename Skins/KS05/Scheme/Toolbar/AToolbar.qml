import QtQuick 2.0
import "../../../DesktopCommon/Scheme"

// The toolbar's colours.
QtObject {
    readonly property color background: backgroundColor.color
    readonly property int height: 30

    property SchemeColor backgroundColor: SchemeColor { path: "/Scheme/Toolbar/Background" }
}
