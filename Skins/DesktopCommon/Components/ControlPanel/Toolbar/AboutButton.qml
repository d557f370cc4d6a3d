import QtQuick 2.5

// Shows the about page ("/GUI/ShowAbout").
ToolbarButton {
    objectName: "aboutButton"
    text: qsTr("About")
    tooltip: qsTr("Shows the program's version and credits.")
    path: "/GUI/ShowAbout"
}
