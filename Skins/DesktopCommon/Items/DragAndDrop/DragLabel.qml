import QtQuick 2.5
import "../../Scheme"
import "../ColoredImage"
import "../Primitives"

// The picture that follows the pointer while tracks are dragged: the first
// title and, for several, how many.
Rectangle {
    id: label

    property string text
    property int count: 1

    width: Math.min(320, content.implicitWidth + 20)
    height: 28
    radius: AItems.radius
    color: AItems.menuBackground
    border.color: AItems.accent

    Row {
        id: content
        anchors.centerIn: parent
        spacing: 6
        ColoredImage {
            anchors.verticalCenter: parent.verticalCenter
            width: 14
            height: 14
            source: "music"
            color: AItems.accent
        }
        Label {
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, 240)
            text: label.text
        }
        Rectangle {
            visible: label.count > 1
            anchors.verticalCenter: parent.verticalCenter
            width: countText.implicitWidth + 10
            height: 18
            radius: 9
            color: AItems.accent
            Label {
                id: countText
                anchors.centerIn: parent
                text: label.count
                color: AItems.textOnAccent
                font.bold: true
            }
        }
    }
}
