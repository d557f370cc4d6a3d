import QtQuick 2.5
import "../../Items/Dialog"

// A failed job's error: compact JSON with the title and message keys. An
// error that is not such a record is logged and shows nothing.
QueuedMessageBox {
    id: box

    property QtObject source: Vantor.jobController

    objectName: "jobFailedMessageBox"

    // The text of the error's bytes (UTF-8), or the text itself.
    function textOf(error) {
        if (error === undefined || error === null)
            return ""
        if (typeof error === "string")
            return error
        var bytes = new Uint8Array(error)
        var latin = ""
        for (var i = 0; i < bytes.length; ++i)
            latin += String.fromCharCode(bytes[i])
        try {
            return decodeURIComponent(escape(latin))
        } catch (e) {
            return latin
        }
    }
    // Opens the box for `error`; false (logged) when it cannot be read.
    function show(error) {
        var text = textOf(error)
        if (text.length === 0)
            return false
        var record = null
        try {
            record = JSON.parse(text)
        } catch (e) {
            record = null
        }
        if (!record || typeof record !== "object" || typeof record[JobErrorKeyTitle] !== "string"
                || typeof record[JobErrorKeyMessage] !== "string") {
            console.log("JobFailedMessageBox couldn't parse:", text)
            return false
        }
        enqueue(escaped(record[JobErrorKeyTitle]), escaped(record[JobErrorKeyMessage]))
        return true
    }

    Connections {
        target: box.source
        ignoreUnknownSignals: true
        function onJobErrorChanged() { box.show(box.source.jobError) }
    }
}
