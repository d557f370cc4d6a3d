import QtQuick 2.0

// The preferences page's colours.
QtObject {
    readonly property color background: backgroundColor.color
    readonly property color header: headerColor.color
    readonly property color list: listColor.color
    readonly property color section: sectionColor.color
    readonly property color selected: selectedColor.color
    readonly property color label: labelColor.color
    readonly property color text: textColor.color
    readonly property color active: activeColor.color

    property SchemeColor backgroundColor: SchemeColor { path: "/Scheme/Preferences/Background" }
    property SchemeColor headerColor: SchemeColor { path: "/Scheme/Preferences/HeaderBackground" }
    property SchemeColor listColor: SchemeColor { path: "/Scheme/Preferences/SecondaryListBackground" }
    property SchemeColor sectionColor: SchemeColor { path: "/Scheme/Preferences/SectionBackground" }
    property SchemeColor selectedColor: SchemeColor { path: "/Scheme/Preferences/SelectedItemBackground" }
    property SchemeColor labelColor: SchemeColor { path: "/Scheme/Preferences/Label" }
    property SchemeColor textColor: SchemeColor { path: "/Scheme/Preferences/Text" }
    property SchemeColor activeColor: SchemeColor { path: "/Scheme/Preferences/Active" }
}
