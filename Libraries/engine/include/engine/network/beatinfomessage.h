#pragma once
// The message of the "BeatInfo" service: a request to start (type 0) or stop
// (type 1) sending, or the beat information of every deck of the sender
// (type 2), sampled in one audio cycle and stamped with that cycle's
// render-start time on the sender's clock. A Qt data stream (version 16,
// big-endian): type; for type 2 time, count, then beat, track length and
// tempo of every record, then the position of every record.

#include "engine/sync/deckbeatinfo.h"

#include <QByteArray>

#include <cstdint>
#include <vector>

class QIODevice;

namespace BeatInfoMessage
{

enum Type : std::int32_t {
    kEnableBeatInfo = 0,
    kDisableBeatInfo = 1,
    kBeatInfo = 2,
};

// The most records a packet holds (packets stay below 0xFFFF bytes).
constexpr int kMaxRecords = 2047;
constexpr int kHeaderBytes = 16;
constexpr int kRecordBytes = 32;

struct Message {
    Message() = default;
    // A request: type 0 (enabled) or type 1.
    explicit Message(bool enable)
        : type(enable ? kEnableBeatInfo : kDisableBeatInfo)
        , enabled(enable)
    {
    }

    std::int32_t type = kBeatInfo;
    std::int64_t time = 0;
    std::int32_t count = 0;
    bool enabled = false; // not transmitted
    std::vector<DeckBeatInfo> beatInfos;

    // Empty when the stream fails (or the records are more than a packet holds).
    static QByteArray encode(const Message& message);
    // A message that does not read whole is the default one.
    static Message decode(QIODevice* device);
    static Message decode(const QByteArray& packet);
};

} // namespace BeatInfoMessage
