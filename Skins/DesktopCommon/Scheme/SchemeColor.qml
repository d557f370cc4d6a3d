import QtQuick 2.0

// One colour of the active scheme, read by its path under "/Scheme/".
QtObject {
    property string path
    // Vantor is gone while the window closes; the shared controls outlive it.
    readonly property var property: path.length > 0 && Vantor ? Vantor.getProperty(path) : null
    readonly property color color: property && property.translator ? property.translator.color : "transparent"
}
