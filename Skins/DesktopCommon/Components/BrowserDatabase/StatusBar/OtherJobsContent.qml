import QtQuick 2.5

// Any other work the library does in the background.
JobContent {
    property var jobs: []
    readonly property var first: jobs.length > 0 ? jobs[0] : null

    objectName: "otherJobsContent"
    active: jobs.length > 0
    icon: "jobs"
    text: first ? (first.message.length > 0 ? first.message : first.title)
                  + (jobs.length > 1 ? "  (+" + (jobs.length - 1) + ")" : "") : ""
    progress: first ? first.progress : -1
    tooltipTitle: qsTr("Working")
    tooltip: first ? first.title : ""
}
