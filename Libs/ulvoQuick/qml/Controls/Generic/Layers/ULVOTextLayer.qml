import QtQuick 2.15

// The parent's property text, as wide as the parent, elided in the middle.
Text {
    readonly property QtObject sourceProp: parent && parent.prop !== undefined ? parent.prop : null
    width: parent ? parent.width : 0
    anchors.verticalCenter: parent ? parent.verticalCenter : undefined
    elide: Text.ElideMiddle
    text: sourceProp && sourceProp.translator && sourceProp.translator.string !== undefined ? sourceProp.translator.string : ""
}
