import QtQuick 2.5
import QtQml 2.2
import "../../Items/Dialog"
import "../BrowserDatabase/StatusBar"

// A quit request that needs the user's answer. While the databases are
// optimised the program cannot quit; while it still works
// QuitMessageBoxDialog says what runs and offers to quit now, to shut down,
// or to keep it open with what follows once the work is done (quitting or
// shutting down then is kept until then); otherwise "Do you want to quit?".
// A busy box left open when the work ends becomes that question. The
// computer is shut down ("SHUTDOWN") only after this box asked once more.
// The window's close asks only while the answer matters (`holdsClose`); the
// quit shortcut always asks (`request`). While a quit waits, a bar at the
// window's top says for what, and offers to quit now or to keep it open.
MessageBoxDialog {
    id: box

    property QtObject librarian: Vantor.librarianController
    property alias busyDialog: busy
    property string stage: ""
    // The busy dialog's choice while the work goes on: 1 quit, 2 shut down
    // once it is done; 0 keep open.
    property int whenComplete: 0
    // The busy dialog closes to make way for the question: no answer.
    property bool turningToQuestion: false

    readonly property var playProperties: [Vantor.getProperty("/Engine/Deck1/Play"),
        Vantor.getProperty("/Engine/Deck2/Play"), Vantor.getProperty("/Engine/Deck3/Play"),
        Vantor.getProperty("/Engine/Deck4/Play")]
    readonly property var recordProperty: Vantor.getProperty("/Engine/Mixer/Main/Recorder/Record")
    readonly property var analysisProperty: Vantor.getProperty("/Client/Librarian/Analyzer/TracksToAnalyze")
    readonly property var allJobs: Vantor.getProperty("/Jobs/AllJobs")
    readonly property bool playing: {
        for (var i = 0; i < playProperties.length; ++i) {
            var play = playProperties[i]
            if (play && play.translator && play.translator.state === true)
                return true
        }
        return false
    }
    readonly property bool recording: recordProperty && recordProperty.translator
                                      ? recordProperty.translator.state === true : false
    readonly property int tracksToAnalyze: analysisProperty && analysisProperty.translator
                                           ? analysisProperty.translator.unnormalized : 0
    property var jobTitles: []
    readonly property bool optimizing: librarian ? librarian.isCleanupDatabasesInProgress === true : false

    function request() {
        if (optimizing) {
            stage = "optimizing"
            message = qsTr("Unable to quit")
            subMessage = qsTr("Database optimization in progress. This operation cannot be interrupted.")
            buttons = [qsTr("OK")]
            defaultButton = qsTr("OK")
            open()
            return
        }
        if (busy.busy) {
            stage = "busy"
            busy.ask()
            return
        }
        ask()
    }
    // "Do you want to quit?", also while a quit waits for the work to end:
    // YES quits at once, NO goes on waiting.
    function ask() {
        stage = "quit"
        message = qsTr("Do you want to quit?")
        subMessage = ""
        buttons = [qsTr("YES"), qsTr("NO"), qsTr("SHUTDOWN")]
        defaultButton = qsTr("YES")
        open()
    }
    // The window's close request: true when it waits for the user's answer
    // (the databases are optimised, or work would be cut off); an idle
    // program just quits.
    function holdsClose() {
        if (opened || busy.opened)
            return true
        if (!optimizing && !busy.busy)
            return false
        request()
        return true
    }
    function confirmShutdown() {
        stage = "shutdown"
        message = qsTr("Do you want to shut down the computer?")
        subMessage = ""
        buttons = [qsTr("YES"), qsTr("NO")]
        defaultButton = qsTr("NO")
        open()
    }
    function collectJobs() {
        var titles = []
        for (var i = 0; i < jobStates.count; ++i) {
            var job = jobStates.objectAt(i)
            if (job && job.title.length > 0 && job.status !== "Succeeded" && job.status !== "Failed")
                titles.push(job.title)
        }
        jobTitles = titles
    }

    objectName: "quitMessageBox"
    onClosed: {
        var was = stage
        stage = ""
        if (was === "quit" && button === qsTr("YES")) {
            Vantor.quit()
        } else if (was === "quit" && button === qsTr("SHUTDOWN")) {
            confirmShutdown()
        } else if (was === "shutdown" && button === qsTr("YES")) {
            Vantor.shutdownOS()
            Vantor.quit()
        }
    }
    // Quits (or shuts down) once the work the busy dialog listed is done.
    function finishWhenDue() {
        if (whenComplete === 0 || busy.busy)
            return
        var shutDown = whenComplete === 2
        whenComplete = 0
        if (shutDown)
            Vantor.shutdownOS()
        Vantor.quit()
    }

    Instantiator {
        id: jobStates
        model: box.allJobs && box.allJobs.translator && box.allJobs.translator.entries
               ? box.allJobs.translator.entries : []
        delegate: JobState {
            name: modelData
            onTitleChanged: box.collectJobs()
            onStatusChanged: box.collectJobs()
        }
        onObjectAdded: box.collectJobs()
        onObjectRemoved: box.collectJobs()
    }

    QuitPendingBar {
        parent: box.parent
        pending: box.whenComplete > 0 && busy.busy
        choice: busy.choices[box.whenComplete] || ""
        details: busy.details()
        onQuitNow: box.ask()
        onKeepOpen: {
            box.whenComplete = 0
            busy.choose(0)
        }
    }

    QuitMessageBoxDialog {
        id: busy
        parent: box.parent
        playing: box.playing
        recording: box.recording
        tracksToAnalyze: box.tracksToAnalyze
        jobs: box.jobTitles
        onClosed: {
            if (box.turningToQuestion)
                return
            box.stage = ""
            if (button === qsTr("YES")) {
                Vantor.quit()
                return
            }
            if (button === qsTr("SHUTDOWN")) {
                box.confirmShutdown()
                return
            }
            // NO keeps the window and takes the choice; Escape only keeps it.
            box.whenComplete = button === qsTr("NO") ? choice : 0
            box.finishWhenDue()
        }
        onBusyChanged: {
            // Nothing left to name: the plain question takes its place.
            if (!busy.busy && busy.opened) {
                box.turningToQuestion = true
                busy.close("")
                box.turningToQuestion = false
                box.ask()
            }
            box.finishWhenDue()
        }
    }
}
