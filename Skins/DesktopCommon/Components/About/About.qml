import QtQuick 2.0
import "../../Scheme"

// The about box, shown while "/GUI/ShowAbout" is on, with the skin's credits.
Rectangle {
    id: about

    readonly property var show: Vantor.getProperty("/GUI/ShowAbout")

    objectName: "about"
    visible: show && show.translator ? show.translator.state === true : false
    color: look.dialogBackground
    z: 50

    ADefault { id: look }

    Text {
        anchors.centerIn: parent
        text: Qt.application.displayName + " " + Vantor.version()
        color: look.dialogText
        font.pixelSize: 16
    }
    MouseArea {
        anchors.fill: parent
        onClicked: if (about.show && about.show.translator) about.show.translator.state = false
    }
}
