import QtQuick 2.5

// Shows or hides the tooltips ("/GUI/TooltipMode").
ToolbarButton {
    objectName: "tooltipsButton"
    text: qsTr("Tooltips")
    tooltip: qsTr("Shows a control's name, what it does and its key while the pointer rests on it.")
    shortcut: "Ctrl+T"
    path: "/GUI/TooltipMode"
}
