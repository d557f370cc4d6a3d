import QtQuick 2.5

// Opens the preferences ("/GUI/ShowPreferences").
ToolbarButton {
    objectName: "preferencesButton"
    icon: "preferences"
    text: qsTr("Preferences")
    tooltip: qsTr("Opens the preferences.")
    shortcut: "Ctrl+,"
    path: "/GUI/ShowPreferences"
}
