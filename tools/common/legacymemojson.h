#pragma once
// The memo fields of an older controller's track, read from a developer
// tool's JSON: "averageBpm", "cues" (10 values in ms or null), "beats"
// ([ms, tempo] pairs) and "anchors" ([int, uint] pairs).

#include "legacy/track.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

#include <cmath>
#include <string>

namespace tools
{

// Whether `value` is a whole number in [low, high]; the number in `out`.
inline bool wholeNumber(const QJsonValue& value, double low, double high, double& out)
{
    if (!value.isDouble())
        return false;
    out = value.toDouble();
    return std::isfinite(out) && out == std::floor(out) && out >= low && out <= high;
}

// Fills the memo fields of `track`; false with the reason for a bad one.
inline bool readMemoFields(const QJsonObject& object, Legacy::Track& track, std::string& why)
{
    const QJsonValue bpm = object.value(QLatin1String("averageBpm"));
    if (!bpm.isUndefined() && !bpm.isDouble()) {
        why = "\"averageBpm\" is not a number";
        return false;
    }
    track.setAverageBPM(static_cast<float>(bpm.toDouble()));
    track.beatPoints().setAverageBPM(static_cast<float>(bpm.toDouble()));
    for (const char* key : { "cues", "beats", "anchors" }) {
        const QJsonValue list = object.value(QLatin1String(key));
        if (!list.isUndefined() && !list.isArray()) {
            why = std::string("\"") + key + "\" is not a list";
            return false;
        }
    }
    const QJsonArray cues = object.value(QLatin1String("cues")).toArray();
    if (cues.size() > Legacy::Track::kCueFlags) {
        why = "more than 10 cues";
        return false;
    }
    for (int i = 0; i < cues.size(); ++i) {
        if (cues[i].isNull())
            continue;
        double ms = 0;
        if (!wholeNumber(cues[i], 0, 4294967295.0, ms)) {
            why = "cue " + std::to_string(i) + " is not a time in milliseconds";
            return false;
        }
        static_cast<void>(track.setCuePoint(i, static_cast<unsigned>(ms)));
    }
    for (const QJsonValue& beat : object.value(QLatin1String("beats")).toArray()) {
        const QJsonArray pair = beat.toArray();
        double ms = 0, tempo = 0;
        if (pair.size() != 2 || !wholeNumber(pair[0], 0, 4294967295.0, ms)
            || !wholeNumber(pair[1], 0, 4294967295.0, tempo)) {
            why = "a beat is not [ms, tempo]";
            return false;
        }
        track.beatPoints().addBeat(static_cast<unsigned>(ms), static_cast<unsigned>(tempo));
    }
    for (const QJsonValue& anchor : object.value(QLatin1String("anchors")).toArray()) {
        const QJsonArray pair = anchor.toArray();
        double position = 0, value = 0;
        if (pair.size() != 2 || !wholeNumber(pair[0], -2147483648.0, 2147483647.0, position)
            || !wholeNumber(pair[1], 0, 4294967295.0, value)) {
            why = "an anchor is not [int, uint]";
            return false;
        }
        track.beatAnchors().addPrimeBeatPoint(static_cast<int>(position), static_cast<unsigned>(value));
    }
    return true;
}

} // namespace tools
