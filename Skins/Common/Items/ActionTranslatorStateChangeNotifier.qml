import QtQuick 2.0

// Signals `fired` each time the action property at `path` turns on.
QtObject {
    property string path
    readonly property var target: path.length > 0 ? Vantor.getProperty(path) : null
    readonly property bool on: target && target.translator ? target.translator.state === true : false

    signal fired()

    onOnChanged: if (on) fired()
}
