#pragma once
// The messages of the "Syncing" service, one per packet: a Qt data stream
// (version 16, big-endian, 64-bit doubles) of the type and the body it calls
// for: bar phase updates and master requests carry a time stamp, a bar phase
// and a tempo (28 bytes), sync state updates a time stamp and a 16-bit state
// (14 bytes), releases and delegations nothing (4 bytes).

#include <QByteArray>

#include <cstdint>
#include <optional>

class QIODevice;

namespace NetworkSync
{

enum SyncState : std::int32_t {
    NotSynced = 0,
    TempoSynced = 1,
    BeatOrBarSynced = 2,
};

enum MessageType : std::int32_t {
    Invalid = 0, // what an empty packet yields; types 0 to 3 are never sent
    BarPhaseUpdate = 4,
    MasterReleased = 5,
    MasterRequest = 6,
    SyncStateUpdate = 7,
    MasterDelegate = 8,
};

// One bar-phase observation; the time stamp on the local clock once received.
struct BarPhase {
    std::int64_t timeStamp = 0;
    double barPhase = 0.0; // beats within a bar of four, 0 up to 4
    double tempo = 0.0; // beats per minute
};

struct Message {
    std::int32_t type = Invalid;
    std::int64_t timeStamp = 0; // the sender's clock
    double barPhase = 0.0;
    double tempo = 120.0;
    std::int32_t syncState = NotSynced;
};

// The body bytes after the type that a message of `type` carries.
int bodyBytes(std::int32_t type) noexcept;

QByteArray encodeMessage(const Message& message);
// Reads what the type calls for; fields past the end read as 0 (the
// stream's behaviour), an empty device gives type 0.
Message decodeMessage(QIODevice* device);
// The message when the packet holds the whole body its type calls for.
std::optional<Message> decodeCompleteMessage(const QByteArray& packet);

} // namespace NetworkSync
