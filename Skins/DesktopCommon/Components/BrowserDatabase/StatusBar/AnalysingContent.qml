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
    readonly property int queueCount: toDo && toDo.translator ? toDo.translator.unnormalized : 0
    readonly property int analysedCount: finished && finished.translator ? finished.translator.unnormalized : 0
    readonly property bool running: runningState && runningState.translator && runningState.translator.state === true
    // Done and whole, read at once (one binding, never half-updated): while
    // a run goes the queue's count is the run's whole, the tracks done
    // included; before its first track starts it is what waits, and the
    // analysed count still that of the run before.
    readonly property var counts: running ? [analysedCount, Math.max(queueCount, analysedCount)] : [0, queueCount]
    property var jobs: []

    objectName: "analysingContent"
    active: queueCount > 0 || running || jobs.length > 0
    icon: "analysed"
    readonly property bool queued: counts[1] > 0
    readonly property var firstJob: jobs.length > 0 ? jobs[0] : null
    // The queue's counts while it works, else the analysis job's own report.
    text: queued ? qsTr("Analysing %1/%2").arg(counts[0]).arg(counts[1])
                   + (remaining && remaining.translator && remaining.translator.string.length > 0
                      ? "  ·  " + remaining.translator.string : "")
                 : (firstJob ? (firstJob.message.length > 0 ? firstJob.message : firstJob.title) : "")
    progress: queued ? (overall && overall.translator ? overall.translator.value : -1)
                     : (firstJob ? firstJob.progress : -1)
    tooltipTitle: qsTr("Analysing")
    tooltip: qsTr("Tempo, key, beat grid and waveform are being found for the tracks in the queue.")
}
