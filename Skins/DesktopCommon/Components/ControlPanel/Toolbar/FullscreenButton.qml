import QtQuick 2.5

// Switches full screen ("/GUI/FullScreenActive").
ToolbarButton {
    objectName: "fullscreenButton"
    text: qsTr("Full Screen")
    tooltip: qsTr("Fills the screen with the window, or leaves full screen.")
    path: "/GUI/FullScreenActive"
}
