import QtQuick 2.15

// Loads its content.
Loader {
    property var content: null
    sourceComponent: content
}
