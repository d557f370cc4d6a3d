import QtQuick 2.5
import "../../../Scheme"
import "../../../Items/Primitives"

// A group of entries within a page starts with its heading.
Item {
    property string text

    width: parent ? parent.width : 500
    height: 36

    Label {
        anchors.bottom: line.top
        anchors.bottomMargin: 4
        text: parent.text
        color: AItems.accent
        font.bold: true
        font.pixelSize: AItems.fontSizeSmall
        font.capitalization: Font.AllUppercase
    }
    Separator {
        id: line
        anchors.bottom: parent.bottom
        width: parent.width
    }
}
