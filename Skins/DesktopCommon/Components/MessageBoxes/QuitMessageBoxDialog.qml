import QtQuick 2.5
import "../../Items/Dialog"
import "../../Scheme"

// Quitting while the program still works: what is running (as it stands
// while the box is open), and the answers: YES quits now, SHUTDOWN shuts the
// computer down (asked once more), NO keeps the program open and then does
// what the choice below says once the work is done: keep it open, quit it or
// shut the computer down (the choice is kept in "/GUI/Scripted/QuitOptions";
// a click or Up and Down change it).
MessageBoxDialog {
    id: box

    property bool playing: false
    property bool recording: false
    property int tracksToAnalyze: 0
    property var jobs: []
    readonly property var choices: [qsTr("Keep open when complete"),
        qsTr("Quit %1 when complete").arg(Qt.application.displayName),
        qsTr("Shutdown %1 when complete").arg(Qt.application.displayName)]
    // The choice shown, the stored one each time the box opens.
    property int choice: 0
    readonly property bool busy: playing || recording || tracksToAnalyze > 0 || jobs.length > 0

    function details() {
        var text = ""
        if (playing)
            text += qsTr("Playback is active<br/>")
        if (recording)
            text += qsTr("Recording is active<br/>")
        if (tracksToAnalyze > 0)
            text += qsTr("%1 track%2 left to analyze<br/>").arg(tracksToAnalyze).arg(tracksToAnalyze === 1 ? "" : "s")
        for (var i = 0; i < jobs.length; ++i)
            text += escaped(jobs[i]) + "<br/>"
        return text
    }
    function quitOptions() {
        var property = Vantor.getProperty("/GUI/Scripted/QuitOptions")
        if (!property || !property.translator)
            Vantor.createProperty("QuitOptions", false, 4)
        property = Vantor.getProperty("/GUI/Scripted/QuitOptions")
        if (property && property.translator && property.translator.numEntries !== choices.length)
            property.translator.setQStringListWithIndex(choices, 0, 0)
        return property
    }
    function choose(index) {
        choice = Math.max(0, Math.min(choices.length - 1, index))
        var property = quitOptions()
        if (property && property.translator)
            property.translator.index = choice
    }
    function ask() {
        var property = quitOptions()
        choice = property && property.translator ? Math.max(0, property.translator.index) : 0
        open()
    }

    objectName: "quitMessageBoxDialog"
    message: qsTr("%1 is still performing tasks").arg(Qt.application.displayName)
    // One line each, none left empty below the last.
    subMessage: details().replace(/<br\/>$/, "")
    buttons: [qsTr("YES"), qsTr("NO"), qsTr("SHUTDOWN")]
    defaultButton: qsTr("NO")

    Keys.onUpPressed: choose(choice - 1)
    Keys.onDownPressed: choose(choice + 1)

    ADefault { id: look }

    extraContent: Repeater {
        model: box.choices
        Item {
            objectName: "quitChoice" + index
            readonly property bool chosen: index === box.choice
            width: parent ? parent.width : 300
            height: 22
            Rectangle {
                id: mark
                anchors.verticalCenter: parent.verticalCenter
                width: 14
                height: 14
                radius: 7
                color: "transparent"
                border.color: look.dialogText
                Rectangle {
                    anchors.centerIn: parent
                    width: 8
                    height: 8
                    radius: 4
                    visible: index === box.choice
                    color: look.highlight
                }
            }
            Text {
                anchors.left: mark.right
                anchors.leftMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                text: modelData
                font.family: look.fontFamily
                font.pixelSize: look.fontSize
                color: look.dialogText
            }
            MouseArea {
                anchors.fill: parent
                onClicked: box.choose(index)
            }
        }
    }
}
