#include "mixerblockscript.h"

#include <cmath>

namespace enginetool
{

namespace
{

constexpr long long kMaxLimit = kRecordMaxLimit;
constexpr long long kMinLimit = kRecordMinLimit;
constexpr int kMaxThrottleMs = kRecordMaxThrottleMs;

bool finite(const QString& text, double& out)
{
    bool ok = false;
    out = text.toDouble(&ok);
    return ok && std::isfinite(out);
}

bool unit(const QString& text, double& out)
{
    return finite(text, out) && out >= 0.0 && out <= 1.0;
}

// A file name for the script: not empty and without control characters.
bool fileName(const QString& text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (c.unicode() < 0x20)
            return false;
    }
    return true;
}

std::optional<PerformanceAction> record(const QStringList& words, QString& error)
{
    PerformanceAction a;
    const QString what = words.value(3);
    if (what == QLatin1String("pause") || what == QLatin1String("resume") || what == QLatin1String("stop")) {
        if (words.size() == 4) {
            a.kind = what == QLatin1String("pause") ? PerformanceAction::Kind::RecordPause
                : what == QLatin1String("resume")   ? PerformanceAction::Kind::RecordResume
                                                    : PerformanceAction::Kind::RecordStop;
            return a;
        }
    } else if (what == QLatin1String("start") && words.size() >= 5 && fileName(words[4])) {
        a.kind = PerformanceAction::Kind::RecordStart;
        a.file = words[4];
        bool fits = true;
        for (int i = 5; fits && i < words.size(); i += 2) {
            bool ok = false;
            if (words[i] == QLatin1String("limit") && i + 1 < words.size() && a.limit < 0) {
                a.limit = words[i + 1].toLongLong(&ok);
                fits = ok && a.limit >= kMinLimit && a.limit <= kMaxLimit;
            } else if (words[i] == QLatin1String("throttle") && i + 1 < words.size() && a.throttleMs == 0) {
                a.throttleMs = words[i + 1].toInt(&ok);
                fits = ok && a.throttleMs > 0 && a.throttleMs <= kMaxThrottleMs;
            } else if (words[i] == QLatin1String("stall") && !a.stall) {
                a.stall = true;
                --i; // a word without a value
            } else {
                fits = false;
            }
        }
        if (fits)
            return a;
    }
    error = QStringLiteral("expected record start FILE [limit BYTES (%1..%2)] [throttle MS (1..%3)] [stall], "
                           "record pause, record resume or record stop")
                .arg(kMinLimit)
                .arg(kMaxLimit)
                .arg(kMaxThrottleMs);
    return std::nullopt;
}

std::optional<PerformanceAction> metronome(const QStringList& words, QString& error)
{
    PerformanceAction a;
    if (words.value(3) == QLatin1String("on") && words.size() == 5 && unit(words[4], a.value)) {
        a.kind = PerformanceAction::Kind::MetronomeOn;
        return a;
    }
    if (words.value(3) == QLatin1String("off") && words.size() == 4) {
        a.kind = PerformanceAction::Kind::MetronomeOff;
        return a;
    }
    error = QStringLiteral("expected metronome on LEVEL (0..1) or metronome off");
    return std::nullopt;
}

std::optional<PerformanceAction> djfx(const QStringList& words, int decks, QString& error)
{
    PerformanceAction a;
    a.kind = PerformanceAction::Kind::DJFx;
    bool ok = false;
    const int deck = words.value(3).toInt(&ok);
    if (!ok || deck < 1 || deck > decks) {
        error = QStringLiteral("the deck must be 1 to %1").arg(decks);
        return std::nullopt;
    }
    a.deck = deck - 1;
    const QString type = words.value(4);
    bool fits = false;
    if (type == QLatin1String("none")) {
        a.fxType = 0;
        fits = words.size() == 5;
    } else if (type == QLatin1String("delay") || type == QLatin1String("reverb")) {
        a.fxType = type == QLatin1String("delay") ? 1 : 2;
        const bool delay = a.fxType == 1;
        fits = (words.size() == 6 || words.size() == 7)
            && (delay ? finite(words[5], a.value) && a.value > 0.0 && a.value <= 64.0 : unit(words[5], a.value))
            && (words.size() == 6 || unit(words[6], a.mix));
    }
    if (!fits) {
        error
            = QStringLiteral("expected djfx DECK none, djfx DECK delay BEATS (0..64) [MIX (0..1)] or djfx DECK reverb "
                             "AMOUNT (0..1) [MIX (0..1)]");
        return std::nullopt;
    }
    return a;
}

std::optional<PerformanceAction> zone(const QStringList& words, QString& error)
{
    PerformanceAction a;
    if (words.size() == 4 && words[3] == QLatin1String("pause")) {
        a.kind = PerformanceAction::Kind::ZonePause;
        return a;
    }
    if (words.size() == 4 && words[3] == QLatin1String("stop")) {
        a.kind = PerformanceAction::Kind::ZoneStop;
        return a;
    }
    if (words.size() == 4 && fileName(words[3])) {
        a.kind = PerformanceAction::Kind::ZoneLoad;
        a.file = words[3];
        return a;
    }
    error = QStringLiteral("expected zone FILE, zone pause or zone stop");
    return std::nullopt;
}

} // namespace

bool isPerformanceVerb(const QString& verb)
{
    return verb == QLatin1String("record") || verb == QLatin1String("metronome") || verb == QLatin1String("djfx")
        || verb == QLatin1String("zone");
}

std::optional<PerformanceAction> parsePerformanceAction(const QStringList& words, int decks, QString& error)
{
    const QString verb = words.value(2);
    if (verb == QLatin1String("record"))
        return record(words, error);
    if (verb == QLatin1String("metronome"))
        return metronome(words, error);
    if (verb == QLatin1String("djfx"))
        return djfx(words, decks, error);
    if (verb == QLatin1String("zone"))
        return zone(words, error);
    error = QStringLiteral("not a performance action");
    return std::nullopt;
}

} // namespace enginetool
