#pragma once
// The decks in a probe report (DrivenWindow): each deck's title, tempo, key,
// time, play state and position, its hot cues and loops, and where its
// controls are.

#include "drivenwindow.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>

namespace guitest
{

// A probe skin (`qml`, probeSkin() unless told) whose report also holds each
// deck: what it shows, what the engine says and where its controls are.
inline QByteArray deckProbeOf(QByteArray qml)
{
    const QByteArray decks = R"(    function value(path) {
        var p = Vantor.getProperty(path)
        return p && p.translator && p.translator.value !== undefined ? p.translator.value : -1
    }
    function rect(item) {
        if (!item || !item.visible) return null
        var p = item.mapToItem(null, 0, 0)
        return [Math.round(p.x), Math.round(p.y), Math.round(item.width), Math.round(item.height)]
    }
    function number(path) {
        var p = Vantor.getProperty(path)
        return p && p.translator && p.translator.unnormalized !== undefined ? p.translator.unnormalized : -1
    }
    function colour(path) {
        var p = Vantor.getProperty(path)
        return p && p.translator && p.translator.color !== undefined ? "" + p.translator.color : ""
    }
    // The first item below `item` for which `holds` is true.
    function findWhere(item, holds) {
        if (!item) return null
        if (holds(item)) return item
        for (var i = 0; i < item.children.length; ++i) {
            var found = findWhere(item.children[i], holds)
            if (found) return found
        }
        return null
    }
    // The deck's loops and marks (the first two saved loops and hot cues):
    // the state tree's, and where the buttons inside the deck's item are.
    function loops(d, deckItem) {
        var track = "/Engine/Deck" + d + "/Track/"
        var out = { view: text("/Engine/Deck" + d + "/Pads/View"),
                    loopIn: value(track + "CurrentLoopInPosition"), loopOut: value(track + "CurrentLoopOutPosition"),
                    active: text(track + "LoopEnableState"), status: number(track + "CurrentLoopStatus"),
                    size: value(track + "CurrentLoopSizeInBeats"), autoLoopSize: text(track + "AutoLoopIndex"),
                    selected: number(track + "LoopRegionSelectedIndex"), length: number(track + "TrackLength"),
                    bars: number(track + "BarsElapsed"), beat: number("/Engine/Deck" + d + "/BeatNumber"),
                    keeper: find(deckItem, "beatKeeper" + d).text, saved: [], cues: [], buttons: {} }
        for (var k = 1; k <= 2; ++k) {
            out.saved.push({ filled: text(track + "LoopRegionFilled" + k), loopIn: value(track + "LoopRegionInPosition" + k),
                             loopOut: value(track + "LoopRegionOutPosition" + k), name: text(track + "LoopRegionName" + k),
                             color: colour(track + "LoopRegion" + k + "Color") })
            out.cues.push({ exists: text(track + "QuickCue" + k + "Exists"), position: number(track + "QuickCue" + k + "Position"),
                            color: colour(track + "QuickCue" + k + "Color") })
        }
        var names = ["loopInButton", "loopOutButton", "loopHalveButton", "autoLoopButton", "loopDoubleButton",
                     "loopBackButton", "loopOnButton", "padMode" + d + "_CUES", "padMode" + d + "_LOOPS"]
        for (var b = 0; b < names.length; ++b) {
            var name = names[b].indexOf("padMode") === 0 ? names[b] : names[b] + d
            var button = find(deckItem, name)
            out.buttons[names[b].replace(d + "_", "")] = place(button, 8, 10)
            if (names[b] === "autoLoopButton")
                out.autoLoopText = button.text
        }
        return out
    }
    function decks() {
        var focused = skin.item ? skin.item.Window.activeFocusItem : null
        var out = { crossfader: value("/Engine/Mixer/Crossfader/Position"),
                    focus: focused ? focused.objectName + " " + focused : "" }
        jumpWatch.translator = Vantor.getProperty("/Engine/Deck1/Track/PlayPosition").translator
        out.jumps = { count: jumpWatch.count, from: jumpWatch.from, to: jumpWatch.to }
        var fader = find(skin.item, "crossfaderFader")
        out.crossfaderCap = place(find(fader, "crossfaderFaderCap"), 6, 10)
        out.crossfaderRect = rect(fader)
        for (var d = 1; d <= 2; ++d) {
            var deck = "/Engine/Deck" + d
            // Looked up inside the deck's own item: a search of the whole window costs each report.
            var deckItem = find(skin.item, "trackDeck" + d)
            var time = find(deckItem, "timeInfo" + d)
            var pads = []
            for (var k = 1; k <= 8; ++k)
                pads.push(place(find(deckItem, "pad" + d + "_" + k), 20, 14))
            out["deck" + d] = {
                title: find(deckItem, "trackTitle" + d).text,
                bpm: find(deckItem, "bpm" + d).text,
                key: find(deckItem, "key" + d).text,
                offset: find(deckItem, "speed" + d).offsetText,
                remaining: time.remaining, elapsed: time.elapsed,
                playState: text(deck + "/PlayState"),
                position: value(deck + "/Track/PlayPosition"),
                syncMode: text(deck + "/SyncMode"),
                isMaster: text(deck + "/DeckIsMaster"),
                masterTempo: find(deckItem, "masterTempo" + d).visible ? find(deckItem, "masterTempo" + d).text : "",
                keyLock: text(deck + "/Track/KeyLock"),
                play: place(find(deckItem, "playButton" + d), 20, 12),
                sync: place(find(deckItem, "syncButton" + d), 20, 12),
                keyLockButton: place(find(deckItem, "keyLockButton" + d), 20, 12),
                speedHandle: place(find(deckItem, "speedHandle" + d), 13, 6),
                overview: rect(find(deckItem, "waveformOverview" + d)),
                waveform: rect(find(skin.item, "waveform" + d)),
                drop: place(deckItem, 200, 60),
                pads: pads,
                loops: loops(d, deckItem)
            }
        }
        // The Decks preferences' "Quantize" switch and "Loop size" 8, while the page is shown.
        var prefs = find(skin.item, "preferencesDecks")
        var shown = prefs !== null && prefs.visible
        var quantize = shown ? findWhere(prefs, function(i) { return i.label === "Quantize" }) : null
        var loopSize = shown ? findWhere(prefs, function(i) { return i.label === "Loop size" }) : null
        out.deckPreferences = {
            quantize: place(findWhere(quantize, function(i) { return i.checked !== undefined && i.prop !== undefined }), 10, 8),
            loopSize8: place(findWhere(loopSize, function(i) { return i.text === "8" && i.checked !== undefined }), 8, 8),
            quantizeOn: text("/Client/Preferences/Profile/Application/QuantizeEnabled"),
            loopSize: text("/Client/Preferences/Profile/Application/DefaultLoopSize") }
        return out
    }
)";
    // Deck 1's steps back as the window sees them, whenever they come: a
    // report samples the position only now and then.
    const QByteArray jumpWatch = R"(    QtObject {
        id: jumpWatch
        property var translator: null
        readonly property real position: translator && translator.value !== undefined ? translator.value : -1
        property real last: -1
        property int count: 0
        property real from: -1
        property real to: -1
        onPositionChanged: {
            if (last >= 0 && position >= 0 && position < last - 0.05) {
                from = last
                to = position
                ++count
            }
            last = position
        }
    }
)";
    qml.replace("    Loader { id: skin;", jumpWatch + "    Loader { id: skin;");
    qml.replace("import QtQuick 2.5\n", "import QtQuick 2.5\nimport QtQuick.Window 2.2\n");
    qml.replace("    function report() {", decks + "    function report() {");
    qml.replace(
        "        var n = probe.reports++", "        out.decks = probe.decks()\n        var n = probe.reports++");
    return qml;
}

inline QJsonObject decksOf(const QJsonObject& report)
{
    return report.value(QStringLiteral("decks")).toObject();
}

inline QJsonObject deckOf(const QJsonObject& report, int deck)
{
    return decksOf(report).value(QStringLiteral("deck%1").arg(deck)).toObject();
}

inline QJsonObject loopsOf(const QJsonObject& report, int deck)
{
    return deckOf(report, deck).value(QStringLiteral("loops")).toObject();
}

inline QJsonObject cueOf(const QJsonObject& report, int deck, int number)
{
    return loopsOf(report, deck).value(QStringLiteral("cues")).toArray().at(number - 1).toObject();
}

inline QByteArray deckProbe()
{
    return deckProbeOf(probeSkin());
}

} // namespace guitest
