#pragma once
// The message of the "TimeSynchronization" service: a ping that carries the
// pinging side's clock, and the answer that echoes it with the answering
// side's clock. A Qt data stream (version 16, big-endian), one per packet.

#include <QByteArray>

#include <cstdint>

class QIODevice;

namespace TimeSynchronization
{

enum MessageType : std::int32_t {
    kInvalid = 0, // what a packet that does not read yields
    kTimeRequest = 1,
    kTimeResponse = 2,
};

struct Message {
    std::int32_t type = kInvalid;
    std::int64_t requestTime = 0; // the ping's local time; echoed in the answer
    std::int64_t responseTime = 0; // the answering side's time (answers only)
};

// Empty when the stream fails.
QByteArray encodeMessage(const Message& message);
// Reads no more than the message's own bytes; what does not read whole is type 0.
Message decodeMessage(QIODevice* device);
Message decodeMessage(const QByteArray& packet);

} // namespace TimeSynchronization
