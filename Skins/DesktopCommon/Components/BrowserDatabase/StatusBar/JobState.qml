import QtQuick 2.5

// One job of the job controller, read from its node under "/Jobs/": title,
// glyph kind, progress (0 to 1, below 0 while unknown), message and state.
QtObject {
    id: job

    property string name
    readonly property string base: "/Jobs/" + name + "/"
    readonly property var titleProperty: name.length > 0 ? Vantor.getProperty(base + "Name") : null
    readonly property var iconProperty: name.length > 0 ? Vantor.getProperty(base + "Icon") : null
    readonly property var progressProperty: name.length > 0 ? Vantor.getProperty(base + "Progress") : null
    readonly property var messageProperty: name.length > 0 ? Vantor.getProperty(base + "ProgressMessage") : null
    readonly property var statusProperty: name.length > 0 ? Vantor.getProperty(base + "Status") : null
    readonly property var abortProperty: name.length > 0 ? Vantor.getProperty(base + "RequestAbort") : null

    readonly property string title: titleProperty && titleProperty.translator ? titleProperty.translator.string : ""
    readonly property string icon: iconProperty && iconProperty.translator ? iconProperty.translator.string : ""
    readonly property real progress: progressProperty && progressProperty.translator
                                     ? progressProperty.translator.unnormalized / 100 : -1
    readonly property string message: messageProperty && messageProperty.translator ? messageProperty.translator.string : ""
    readonly property string status: statusProperty && statusProperty.translator ? statusProperty.translator.string : ""
    readonly property bool abortable: abortProperty && abortProperty.translator ? abortProperty.translator.editable === true : false
    // The status bar's kinds: adding, analysing, importing, exporting, other.
    readonly property string kind: kindOf(icon, title)

    function kindOf(icon, title) {
        // A drive's Rekordbox export comes in under the default glyph.
        if (title === "RekordBox Import")
            return "importing"
        switch (icon) {
        case "AddTracks":
        case "RemoveTracks":
            return "adding"
        case "AnalyzeTracks":
            return "analysing"
        case "UpdateITunes":
        case "UpdateSerato":
        case "UpdateTraktor":
        case "UpdateRekordBox":
        case "ReimportMetadata":
        case "SyncModifiedTracks":
            return "importing"
        case "ZvxExport":
        case "PackCrates":
        case "PackPlaylists":
            return "exporting"
        default:
            return "other"
        }
    }
    function abort() {
        if (abortProperty && abortProperty.translator && abortable)
            abortProperty.translator.trigger()
    }
}
