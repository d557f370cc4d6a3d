import QtQuick 2.0

// The job monitor's colours.
QtObject {
    readonly property color background: backgroundColor.color
    readonly property color title: titleColor.color
    readonly property color headline: headlineColor.color
    readonly property color jobName: jobNameColor.color
    readonly property color noJobs: noJobsColor.color

    property SchemeColor backgroundColor: SchemeColor { path: "/Scheme/JobMonitor/Background" }
    property SchemeColor titleColor: SchemeColor { path: "/Scheme/JobMonitor/Title" }
    property SchemeColor headlineColor: SchemeColor { path: "/Scheme/JobMonitor/Headline" }
    property SchemeColor jobNameColor: SchemeColor { path: "/Scheme/JobMonitor/JobName" }
    property SchemeColor noJobsColor: SchemeColor { path: "/Scheme/JobMonitor/NoJobs" }
}
