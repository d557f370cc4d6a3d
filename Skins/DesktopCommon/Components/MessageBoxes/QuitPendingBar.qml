import QtQuick 2.5
import "../../Scheme"

// While a quit (or shut down) waits for the work to end: the choice made,
// what it still waits for, and the ways out of waiting: "Quit now" asks
// "Do you want to quit?" and "Keep open when complete" takes the choice back.
// It stands over the top of the window and leaves the rest usable.
Rectangle {
    id: bar

    property string choice: ""
    property string details: ""
    property bool pending: false

    signal quitNow()
    signal keepOpen()

    objectName: "quitPending"
    visible: pending
    anchors.top: parent.top
    anchors.horizontalCenter: parent.horizontalCenter
    anchors.topMargin: 2
    width: row.implicitWidth + 20
    height: 34
    z: 90
    radius: 2
    color: look.dialogBackground
    border.color: look.highlight

    ADefault { id: look }

    // Takes the clicks on the bar, so none reach the window below it.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        hoverEnabled: true
    }

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 10

        Text {
            objectName: "quitPendingText"
            anchors.verticalCenter: parent.verticalCenter
            // The details come as lines of styled text; here they share the one line.
            text: "<b>" + bar.choice + "</b>: " + bar.details.replace(/<br\/>$/, "").replace(/<br\/>/g, ", ")
            textFormat: Text.StyledText
            font.family: look.fontFamily
            font.pixelSize: look.fontSize
            color: look.dialogText
        }
        Repeater {
            model: [{ name: "quitPendingNow", text: qsTr("Quit now") },
                    { name: "quitPendingKeepOpen", text: qsTr("Keep open when complete") }]
            Rectangle {
                objectName: modelData.name
                anchors.verticalCenter: parent.verticalCenter
                width: Math.max(70, label.implicitWidth + 20)
                height: 24
                radius: 2
                color: area.containsMouse ? look.highlight : "transparent"
                border.color: look.dialogText
                Text {
                    id: label
                    anchors.centerIn: parent
                    text: modelData.text
                    font.family: look.fontFamily
                    font.pixelSize: look.fontSize
                    color: area.containsMouse ? look.inactive : look.dialogText
                }
                MouseArea {
                    id: area
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: index === 0 ? bar.quitNow() : bar.keepOpen()
                }
            }
        }
    }
}
