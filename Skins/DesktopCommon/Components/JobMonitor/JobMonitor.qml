import QtQuick 2.0

// The running jobs' place; its contents come with the job list.
Item {
    objectName: "jobMonitor"
    readonly property QtObject jobs: Vantor.jobController
}
