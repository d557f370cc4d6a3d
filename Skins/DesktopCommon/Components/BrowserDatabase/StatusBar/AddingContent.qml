import QtQuick 2.5

// Tracks being added to (or removed from) the library.
JobContent {
    property var jobs: []
    readonly property var first: jobs.length > 0 ? jobs[0] : null

    objectName: "addingContent"
    active: jobs.length > 0
    icon: "plus"
    text: first ? (first.message.length > 0 ? first.message : first.title)
                  + (jobs.length > 1 ? "  (+" + (jobs.length - 1) + ")" : "") : ""
    progress: first ? first.progress : -1
    tooltipTitle: qsTr("Adding")
    tooltip: first ? first.title : ""
}
