import QtQuick 2.5

// Foreign libraries and tags being read in.
JobContent {
    property var jobs: []
    readonly property var first: jobs.length > 0 ? jobs[0] : null

    objectName: "importingContent"
    active: jobs.length > 0
    icon: "import"
    text: first ? (first.message.length > 0 ? first.message : first.title)
                  + (jobs.length > 1 ? "  (+" + (jobs.length - 1) + ")" : "") : ""
    progress: first ? first.progress : -1
    tooltipTitle: qsTr("Importing")
    tooltip: first ? first.title : ""
}
