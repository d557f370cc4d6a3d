import QtQuick 2.15

// Fills the scroll bar's handle with its content.
Loader {
    property var content: null
    Component.onCompleted: if (parent && parent.handleObject) parent = parent.handleObject
    anchors.fill: parent
    sourceComponent: content
}
