import QtQuick 2.0
import "../../../Scheme"

// Elapsed and remaining time ("ElapsedTime", "RemainingTime"); the remaining
// time, the larger, blinks in the warning colour once fewer seconds are left
// than "TrackEndWarningTime" says (0: never).
Base {
    id: time

    readonly property real elapsedSeconds: secondsOf(elapsedValue.string)
    readonly property real remainingSeconds: secondsOf(remainingValue.string)
    readonly property string elapsed: songLoaded.state ? format(elapsedSeconds) : "--:--.-"
    readonly property string remaining: songLoaded.state && remainingSeconds >= 0 ? "-" + format(remainingSeconds)
                                                                                  : "--:--.-"
    readonly property real warningSeconds: warningValue.exists ? warningValue.unnormalized : 0
    readonly property bool warning: songLoaded.state && warningSeconds > 0 && remainingSeconds >= 0
                                    && remainingSeconds <= warningSeconds
    property bool blinkOn: true

    objectName: "timeInfo" + deck
    implicitWidth: row.implicitWidth
    implicitHeight: row.implicitHeight

    // The engine's "[-]hh:mm:ss:cc" as seconds; -1 when unreadable.
    function secondsOf(text) {
        var parts = text.replace("-", "").split(":")
        if (parts.length !== 4)
            return -1
        var s = parseInt(parts[0], 10) * 3600 + parseInt(parts[1], 10) * 60 + parseInt(parts[2], 10)
                + parseInt(parts[3], 10) / 100
        return isNaN(s) ? -1 : s
    }
    // Seconds as "m:ss.t".
    function format(seconds) {
        if (seconds < 0)
            return "--:--.-"
        var tenths = Math.floor(seconds * 10)
        var m = Math.floor(tenths / 600)
        var s = Math.floor(tenths / 10) % 60
        return m + ":" + (s < 10 ? "0" : "") + s + "." + (tenths % 10)
    }

    StateValue { id: elapsedValue; path: time.at("Track/ElapsedTime") }
    StateValue { id: remainingValue; path: time.at("Track/RemainingTime") }
    StateValue { id: songLoaded; path: time.at("Track/SongLoaded") }
    StateValue { id: warningValue; path: "/Client/Preferences/Profile/Application/TrackEndWarningTime" }
    ATrackDeck { id: look }

    Timer {
        interval: 400
        repeat: true
        running: time.warning
        onTriggered: time.blinkOn = !time.blinkOn
        onRunningChanged: time.blinkOn = true
    }
    Row {
        id: row
        spacing: 8
        Text {
            id: remainingText
            objectName: "remaining" + time.deck
            text: time.remaining
            color: time.warning && time.blinkOn ? look.warning : look.number
            font.family: look.fontFamily
            font.pixelSize: look.numberSize - 4
            font.bold: true
        }
        Text {
            anchors.baseline: remainingText.baseline
            text: time.elapsed
            color: look.text
            font.family: look.fontFamily
            font.pixelSize: look.textSize
        }
    }
}
