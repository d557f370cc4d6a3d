#pragma once
// The performance actions of an enginetool render script, on the mixer's
// blocks rather than a deck:
//   at SECONDS record start FILE [limit BYTES] [throttle MS] [stall]
//                                  records the main output into FILE inside the
//                                  --out folder (a lowered file size limit, a
//                                  writer that pauses MS after each block, a
//                                  writer that writes nothing until the ring
//                                  overflowed)
//   at SECONDS record pause|resume|stop
//   at SECONDS metronome on LEVEL  the cue metronome on at LEVEL (0..1)
//   at SECONDS metronome off
//   at SECONDS djfx DECK none      the deck channel's DJ effect off
//   at SECONDS djfx DECK delay BEATS [MIX]     a delay of BEATS at the deck's tempo
//   at SECONDS djfx DECK reverb AMOUNT [MIX]   the gated reverb with its decay amount
//   at SECONDS zone FILE           loads FILE into the zone player and plays it
//   at SECONDS zone pause|stop     toggles play and pause, deactivates

#include <QString>
#include <QStringList>

#include <optional>

namespace enginetool
{

// The recorder's bounds (the rig checks they agree): the smallest file size
// limit (a header and the largest block) and the longest writer pause.
constexpr long long kRecordMinLimit = 44 + 8192 * 2 * 3;
// The largest file the recorder writes (the WAV writer's own limit).
constexpr long long kRecordMaxLimit = 0xFFFFEFFELL;
constexpr int kRecordMaxThrottleMs = 100;

struct PerformanceAction {
    enum class Kind {
        RecordStart,
        RecordPause,
        RecordResume,
        RecordStop,
        MetronomeOn,
        MetronomeOff,
        DJFx,
        ZoneLoad,
        ZonePause,
        ZoneStop
    };
    Kind kind = Kind::RecordStop;
    QString file; // record start, zone
    double value = 0.0; // metronome level, delay beats, reverb amount
    double mix = -1.0; // djfx: the effect's mix, negative when not given
    long long limit = -1; // record start: the file size limit, negative when not given
    int throttleMs = 0; // record start
    bool stall = false; // record start
    int deck = 0; // djfx, from 0
    int fxType = 0; // djfx: 0 none, 1 delay, 2 reverb
};

// Whether the action word (the third of the line) is one of the performance actions.
bool isPerformanceVerb(const QString& verb);
// The action of a line's words ("at", SECONDS, verb, ...); nullopt with
// `error` set when they do not fit. `decks` bounds the deck numbers.
std::optional<PerformanceAction> parsePerformanceAction(const QStringList& words, int decks, QString& error);

} // namespace enginetool
