import QtQuick 2.15

// A button layer with a text coloured like the loaded item (or white).
ULVOButtonLayer {
    id: layerRoot

    property color color: "white"
    property alias text: label.text
    property alias font: label.font
    property alias wrapMode: label.wrapMode
    property alias horizontalAlignment: label.horizontalAlignment
    property alias verticalAlignment: label.verticalAlignment
    property alias elide: label.elide
    property alias maximumLineCount: label.maximumLineCount
    property alias lineHeight: label.lineHeight
    property alias lineHeightMode: label.lineHeightMode
    readonly property real implicidTextWidth: label.implicitWidth

    Text {
        id: label
        parent: layer
        anchors.fill: parent
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        color: layerRoot.item && layerRoot.item.color !== undefined ? layerRoot.item.color : layerRoot.color
        z: 1
    }
}
