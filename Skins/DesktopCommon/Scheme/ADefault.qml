import QtQuick 2.0

// Colours and fonts shared by the desktop components, dialogs included.
QtObject {
    readonly property string fontFamily: "Roboto"
    readonly property int fontSize: 12
    readonly property color dialogBackground: dialogBackgroundColor.color
    readonly property color dialogBorder: dialogBorderColor.color
    readonly property color dialogText: dialogTextColor.color
    readonly property color dialogSubText: dialogSubTextColor.color
    readonly property color active: activeColor.color
    readonly property color inactive: inactiveColor.color
    readonly property color highlight: highlightColor.color

    property SchemeColor dialogBackgroundColor: SchemeColor { path: "/Scheme/Default/Dialog/Background" }
    property SchemeColor dialogBorderColor: SchemeColor { path: "/Scheme/Default/Dialog/Border" }
    property SchemeColor dialogTextColor: SchemeColor { path: "/Scheme/Default/Dialog/Text" }
    property SchemeColor dialogSubTextColor: SchemeColor { path: "/Scheme/Default/Dialog/SubText" }
    property SchemeColor activeColor: SchemeColor { path: "/Scheme/Active" }
    property SchemeColor inactiveColor: SchemeColor { path: "/Scheme/Inactive" }
    property SchemeColor highlightColor: SchemeColor { path: "/Scheme/Highlight" }
}
