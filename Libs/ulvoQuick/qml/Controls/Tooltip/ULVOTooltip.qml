import QtQuick 2.15

// The texts of an item's tooltip; the main window draws it from them.
Item {
    objectName: "Tooltip"
    anchors.fill: parent
    property int positioning: 0
    property string title: ""
    property string text: ""
    property string shortcut: ""
}
