import QtQuick 2.5
import "../../Items/Dialog"

// Quitting while the program still works: what is running, and whether to
// keep it open, quit or shut the computer down once the work is done (kept
// in "/GUI/Scripted/QuitOptions").
MessageBoxDialog {
    id: box

    property bool playing: false
    property bool recording: false
    property int tracksToAnalyze: 0
    property var jobs: []
    readonly property var choices: [qsTr("Keep open when complete"),
        qsTr("Quit %1 when complete").arg(Qt.application.displayName),
        qsTr("Shutdown %1 when complete").arg(Qt.application.displayName)]
    readonly property bool busy: playing || recording || tracksToAnalyze > 0 || jobs.length > 0

    function details() {
        var text = ""
        if (playing)
            text += qsTr("Playback is active<br/>")
        if (recording)
            text += qsTr("Recording is active<br/>")
        if (tracksToAnalyze > 0)
            text += qsTr("%1 track%2 left to analyze<br/>").arg(tracksToAnalyze).arg(tracksToAnalyze === 1 ? "" : "s")
        for (var i = 0; i < jobs.length; ++i)
            text += escaped(jobs[i]) + "<br/>"
        return text
    }
    function quitOptions() {
        var property = Vantor.getProperty("/GUI/Scripted/QuitOptions")
        if (!property || !property.translator)
            Vantor.createProperty("QuitOptions", false, 4)
        property = Vantor.getProperty("/GUI/Scripted/QuitOptions")
        if (property && property.translator && property.translator.numEntries !== choices.length)
            property.translator.setQStringListWithIndex(choices, 0, 0)
        return property
    }
    function choose(index) {
        var property = quitOptions()
        if (property && property.translator)
            property.translator.index = index
    }

    objectName: "quitMessageBoxDialog"
    message: qsTr("%1 is still performing tasks").arg(Qt.application.displayName)
    subMessage: details()
    buttons: choices.concat([qsTr("NO")])
    onClosed: {
        var index = choices.indexOf(button)
        if (index >= 0)
            choose(index)
    }
}
