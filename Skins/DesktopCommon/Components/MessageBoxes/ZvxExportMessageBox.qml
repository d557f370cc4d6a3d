import QtQuick 2.5
import "../../Items/Dialog"

// The controller export's results: tracks that were not exported, and the
// question what to do with unanalysed tracks on a drive. The maker's
// compatibility page comes from the setting "ZVX7000/CompatibilityPage".
QueuedMessageBox {
    id: box

    property QtObject source: Vantor.librarianController ? Vantor.librarianController.zvx7000Controller : null
    readonly property string compatibilityPage: VantorSettings ? String(VantorSettings.getValue("ZVX7000/CompatibilityPage", "")) : ""

    objectName: "zvxExportMessageBox"

    function statusText(incompatible, unanalyzed, missing) {
        var lines = []
        if (unanalyzed === 1)
            lines.push(qsTr("1 unanalyzed track was not exported."))
        else if (unanalyzed > 1)
            lines.push(qsTr("%1 unanalyzed tracks were not exported.").arg(unanalyzed))
        if (missing === 1)
            lines.push(qsTr("1 track is missing."))
        else if (missing > 1)
            lines.push(qsTr("%1 tracks are missing.").arg(missing))
        if (incompatible > 0) {
            var sentence = incompatible === 1
                    ? qsTr("1 track is not ZVX7000 compatible and was not copied over.")
                    : qsTr("%1 tracks are not ZVX7000 compatible and were not copied over.").arg(incompatible)
            if (compatibilityPage.length > 0)
                sentence += " " + qsTr("See %1 for compatibility information.").arg(compatibilityPage)
            lines.push(sentence)
        }
        return lines.join("<br>")
    }
    function unanalyzedText(count) {
        if (count === 1)
            return qsTr("There is 1 unanalyzed track on this drive. Unanalyzed tracks will not be converted. Analyze all tracks and then export again or continue without unanalyzed tracks. Pressing continue will also remove any tracks currently in the analysis queue.")
        return qsTr("There are %1 unanalyzed tracks on this drive. Unanalyzed tracks will not be converted. Analyze all tracks and then export again or continue without unanalyzed tracks. Pressing continue will also remove any tracks currently in the analysis queue.").arg(count)
    }

    onAnswered: {
        if (!payload || !source)
            return
        if (button === qsTr("Analyze") && typeof source.enqueueUnanalyzedFilesJob === "function")
            source.enqueueUnanalyzedFilesJob(payload)
        else if (button === qsTr("Continue") && typeof source.convertDevice === "function")
            source.convertDevice(payload)
    }

    Connections {
        target: box.source
        ignoreUnknownSignals: true
        function onIncompatibleZvxTracks(incompatibleTracks, unanalyzedTracks, missingTracks) {
            box.enqueue(qsTr("ZVX7000 Export Status"), box.statusText(incompatibleTracks, unanalyzedTracks, missingTracks))
        }
        function onUnanalyzedZvxTracks(drivePath, numberUnanlyzedTracks) {
            box.enqueue(qsTr("ZVX7000 Export Compatibility"), box.unanalyzedText(numberUnanlyzedTracks),
                        [qsTr("Analyze"), qsTr("Continue")], drivePath)
        }
    }
}
