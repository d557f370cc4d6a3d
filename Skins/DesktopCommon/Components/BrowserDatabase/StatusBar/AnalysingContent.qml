import QtQuick 2.5

// The analysis in the status bar: how many tracks are done of how many, the
// overall progress and the time left, from the analyser's node.
JobContent {
    readonly property string base: "/Client/Librarian/Analyzer/"
    readonly property var toDo: Vantor.getProperty(base + "TracksToAnalyze")
    readonly property var finished: Vantor.getProperty(base + "AnalyzedTracksCount")
    readonly property var overall: Vantor.getProperty(base + "OverallAnalysisProgress")
    readonly property var remaining: Vantor.getProperty(base + "RemainingTime")
    readonly property var runningState: Vantor.getProperty(base + "AnalysisIsRunning")
    readonly property int leftCount: toDo && toDo.translator ? toDo.translator.unnormalized : 0
    readonly property int doneCount: finished && finished.translator ? finished.translator.unnormalized : 0
    property var jobs: []

    objectName: "analysingContent"
    active: leftCount > 0 || (runningState && runningState.translator && runningState.translator.state === true) || jobs.length > 0
    icon: "analysed"
    readonly property bool queued: leftCount > 0 || doneCount > 0
    readonly property var firstJob: jobs.length > 0 ? jobs[0] : null
    // The queue's counts while it works, else the analysis job's own report.
    text: queued ? qsTr("Analysing %1/%2").arg(doneCount).arg(doneCount + leftCount)
                   + (remaining && remaining.translator && remaining.translator.string.length > 0
                      ? "  ·  " + remaining.translator.string : "")
                 : (firstJob ? (firstJob.message.length > 0 ? firstJob.message : firstJob.title) : "")
    progress: queued ? (overall && overall.translator ? overall.translator.value : -1)
                     : (firstJob ? firstJob.progress : -1)
    tooltipTitle: qsTr("Analysing")
    tooltip: qsTr("Tempo, key, beat grid and waveform are being found for the tracks in the queue.")
}
