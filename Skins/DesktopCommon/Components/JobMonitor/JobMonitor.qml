import QtQuick 2.5
import "../../Scheme"
import "../../Items/Buttons"
import "../../Items/Primitives"

// The running jobs' list over the status bar: each job's title, message and
// progress, and a stop button for the jobs that can be interrupted. `jobs`
// are the status bar's job states. Escape closes it while it has the keys.
FocusScope {
    id: monitor

    property var jobs: []
    property bool opened: false

    function open() {
        opened = true
        forceActiveFocus()
    }
    function close() {
        opened = false
    }

    objectName: "jobMonitor"
    visible: opened
    width: 380
    height: Math.min(360, Math.max(1, jobs.length) * 46 + 44)
    z: 60

    Keys.onEscapePressed: close()

    AJobMonitor { id: look }

    Rectangle {
        anchors.fill: parent
        color: look.background
        border.color: AItems.border
        radius: AItems.radius
        // Clicks inside stay inside.
        MouseArea { anchors.fill: parent }
    }
    Item {
        anchors.fill: parent
        anchors.margins: 8
        Label {
            id: heading
            width: parent.width
            height: 22
            text: qsTr("Jobs")
            color: look.title
            font.bold: true
            font.pixelSize: AItems.fontSizeLarge
        }
        Label {
            anchors.top: heading.bottom
            visible: monitor.jobs.length === 0
            height: 24
            text: qsTr("Nothing running.")
            color: look.noJobs
        }
        ListView {
            id: list
            anchors.top: heading.bottom
            anchors.topMargin: 4
            width: parent.width
            height: parent.height - heading.height - 4
            clip: true
            spacing: 6
            model: monitor.jobs
            delegate: Item {
                width: list.width
                height: 40
                Label {
                    id: name
                    width: parent.width - stop.width - 6
                    height: 18
                    text: modelData.title
                    color: look.jobName
                }
                Label {
                    anchors.top: name.bottom
                    width: name.width
                    height: 14
                    text: modelData.message.length > 0 ? modelData.message : modelData.status
                    color: AItems.textDim
                    font.pixelSize: AItems.fontSizeSmall
                }
                ProgressBar {
                    anchors.bottom: parent.bottom
                    width: name.width
                    value: modelData.progress
                }
                IconButton {
                    id: stop
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    icon: "close"
                    enabled: modelData.abortable
                    tooltipTitle: qsTr("Stop")
                    tooltip: qsTr("Stops this job.")
                    onClicked: modelData.abort()
                }
            }
        }
    }
}
