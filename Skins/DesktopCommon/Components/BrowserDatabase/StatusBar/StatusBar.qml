import QtQuick 2.5
import QtQml 2.2
import "../../../Scheme"
import "../../../Items/Buttons"
import "../../../Items/Primitives"
import "../../JobMonitor"

// The bottom line of the browser: the selection on the left, then one
// content per running kind of job (adding, analysing, importing, exporting,
// other work) with its progress, and the button of the job monitor, which
// lists every job and can stop the ones that allow it.
Rectangle {
    id: bar

    property QtObject controller: null
    readonly property var allJobs: Vantor.getProperty("/Jobs/AllJobs")
    readonly property var jobNames: allJobs && allJobs.translator && allJobs.translator.entries
                                    ? allJobs.translator.entries : []
    property var jobs: []
    readonly property alias monitor: monitor
    // The jobs still listed with their node (a finished job's node goes first).
    readonly property var liveJobs: {
        var list = []
        for (var i = 0; i < jobs.length; ++i)
            if (jobs[i].title.length > 0 && jobs[i].status !== "Succeeded" && jobs[i].status !== "Failed")
                list.push(jobs[i])
        return list
    }

    function jobsOf(kind) {
        var list = []
        for (var i = 0; i < liveJobs.length; ++i)
            if (liveJobs[i].kind === kind)
                list.push(liveJobs[i])
        return list
    }
    function collect() {
        var list = []
        for (var i = 0; i < states.count; ++i)
            if (states.objectAt(i))
                list.push(states.objectAt(i))
        jobs = list
    }

    objectName: "statusBar"
    implicitHeight: 26
    color: look.statusBar

    ABrowserDatabase { id: look }

    Instantiator {
        id: states
        model: bar.jobNames
        delegate: JobState {
            name: modelData
            onKindChanged: bar.collect()
            onStatusChanged: bar.collect()
        }
        onObjectAdded: bar.collect()
        onObjectRemoved: bar.collect()
    }

    Separator {
        width: parent.width
        color: look.statusBarBorder
    }
    Label {
        id: selection
        objectName: "selectionInfo"
        x: 8
        height: parent.height
        readonly property int count: bar.controller ? bar.controller.selectedTrackCount : 0
        text: count > 1 ? qsTr("%1 selected").arg(count)
                          + (bar.controller.durationOfSelectedTracks.length > 0
                             ? "  ·  " + bar.controller.durationOfSelectedTracks : "") : ""
        color: AItems.textDim
        elide: Text.ElideNone
    }
    Row {
        id: contents
        anchors.left: selection.right
        anchors.leftMargin: 16
        anchors.right: monitorButton.left
        anchors.rightMargin: 10
        height: parent.height
        spacing: 18
        clip: true
        AddingContent { anchors.verticalCenter: parent.verticalCenter; jobs: bar.jobsOf("adding") }
        AnalysingContent { anchors.verticalCenter: parent.verticalCenter; jobs: bar.jobsOf("analysing") }
        ImportingContent { anchors.verticalCenter: parent.verticalCenter; jobs: bar.jobsOf("importing") }
        ExportingContent { anchors.verticalCenter: parent.verticalCenter; jobs: bar.jobsOf("exporting") }
        OtherJobsContent { anchors.verticalCenter: parent.verticalCenter; jobs: bar.jobsOf("other") }
    }
    Button {
        id: monitorButton
        objectName: "jobMonitorButton"
        anchors.right: parent.right
        anchors.rightMargin: 4
        anchors.verticalCenter: parent.verticalCenter
        height: parent.height - 6
        flat: true
        icon: "jobs"
        text: bar.liveJobs.length > 0 ? String(bar.liveJobs.length) : ""
        checked: monitor.opened
        tooltipTitle: qsTr("Jobs")
        tooltip: qsTr("Lists the work the library does in the background, with its progress.")
        onClicked: monitor.opened ? monitor.close() : monitor.open()
    }
    JobMonitor {
        id: monitor
        jobs: bar.liveJobs
        x: bar.width - width - 4
        y: -height - 4
    }
}
