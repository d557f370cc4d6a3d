#pragma once
// What `enginetool part` reads from its command line and events file: part
// lists, ids, data payloads and the timed events. Every reader is bounded
// (file sizes, line counts, list lengths) and answers an error text instead
// of throwing or crashing on bad input.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace enginetool
{

// At most this many parts in a patch, events in a file, bytes in a payload file.
constexpr int kMaxPatchParts = 256;
constexpr int kMaxPartEvents = 100000;
constexpr qint64 kMaxEventsFileBytes = 4 << 20;
constexpr qint64 kMaxPayloadBytes = 16 << 20;

// "A,B*3,C" → A, B, B, B, C. Empty on error (with `error` set).
std::vector<QString> parsePartList(const QString& text, QString& error);

// An id: a decimal number, a four-character code (first character highest)
// or, when neither, a name kept for the part's table to resolve.
struct PartId {
    bool numeric = false;
    long number = 0;
    QString name;
    QString text; // as given
};
PartId parsePartId(const QString& text);

// "[P:]REST": the part index (0 when not given) and the rest. False for a bad index.
bool splitPartPrefix(const QString& text, int& part, QString& rest);

// Hex digits, "text:TEXT" (with a closing zero), "i32:N[,N...]", "f32:X[,X...]" or
// "@FILE" (the file's bytes, at most kMaxPayloadBytes). Nothing on error.
std::optional<QByteArray> parsePayload(const QString& text, QString& error);

struct PartEvent {
    enum Kind { Note, Off, Midi, Cc, Record, Param, Data, Get, Undo, Redo };
    std::int64_t frame = 0;
    int part = 0;
    Kind kind = Note;
    QByteArray bytes; // MIDI bytes, a record, or a data payload
    QString id; // Param, Data and Get: the id or name as given
    float value = 0.0f; // Param
};

// The lines of an events file ("at SECONDS [part P] VERB ..."; blank lines
// and lines starting with '#' are skipped), stably sorted by frame at
// `rate`. Nothing on error (with the line number in `error`).
std::optional<std::vector<PartEvent>> parsePartEvents(const QByteArray& text, double rate, QString& error);

} // namespace enginetool
