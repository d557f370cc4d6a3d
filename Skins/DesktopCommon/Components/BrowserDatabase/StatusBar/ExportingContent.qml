import QtQuick 2.5

// Tracks and lists being written to a drive.
JobContent {
    property var jobs: []
    readonly property var first: jobs.length > 0 ? jobs[0] : null

    objectName: "exportingContent"
    active: jobs.length > 0
    icon: "export"
    text: first ? (first.message.length > 0 ? first.message : first.title)
                  + (jobs.length > 1 ? "  (+" + (jobs.length - 1) + ")" : "") : ""
    progress: first ? first.progress : -1
    tooltipTitle: qsTr("Exporting")
    tooltip: first ? first.title : ""
}
