#pragma once
// The record of the directory protocol, written back to back on directory
// connections and as the opening message of every service connection:
//   type (int32), uuid (16 bytes), then by type
//   kServiceInfo: serviceId (text), port (16 bit)
//   kPing:        echoUuid (16 bytes), timestamp (int64, nanoseconds)
//   kWhois and any other type: nothing more
// in the big-endian data-stream form of network/wire/wirecodec.h.

#include <QDataStream>
#include <QDebug>
#include <QString>
#include <QUuid>

class QIODevice;

namespace ulvoNetworkExchange
{
namespace message
{

struct DirectoryServerMessage {
    enum Type : qint32 {
        kServiceInfo = 0,
        kPing = 1,
        kWhois = 2,
    };

    Type type = kServiceInfo;
    QUuid uuid;
    QString serviceId;
    quint16 port = 0;
    QUuid echoUuid;
    qint64 timestamp = 0;
};

// Service names are short ("StateMap", "TimeSynchronization"); a longer one
// marks the record, and the connection carrying it, as damaged.
constexpr quint32 kMaxServiceIdBytes = 512;
// The largest record: a service information with the longest service id.
constexpr int kMaxMessageSize = 4 + 16 + 4 + int(kMaxServiceIdBytes) + 2;

// Writes the record into the device's write buffer; callers flush.
void encodeMessage(QIODevice* device, const DirectoryServerMessage& message);

struct DecodeResult {
    enum Status {
        kDecoded, // `message` holds the record, `size` bytes were consumed
        kIncomplete, // not all of the record has arrived; nothing was consumed
        kDamaged, // the record cannot be read (`problem` says why); nothing was consumed
    };
    Status status = kIncomplete;
    DirectoryServerMessage message;
    int size = 0;
    QString problem;
};

// Decodes one record once all of its bytes are there, and consumes exactly
// those; the bytes behind it are left for the next call. A damaged record is
// never skipped: the connection carrying it is out of step and should close.
DecodeResult decodeMessage(QIODevice* device);
DecodeResult decodeMessage(const char* data, qsizetype size);

// The same layout on a stream the caller set up; the text read is bounded by
// kMaxServiceIdBytes.
QDataStream& operator<<(QDataStream& out, const DirectoryServerMessage& message);
QDataStream& operator>>(QDataStream& in, DirectoryServerMessage& message);

// "DirectoryServerMessage(<uuid>,kWhois)", "...,kPing,<echoUuid>,<timestamp>)",
// "...,kServiceInfo,<port>,"<serviceId>")" or "...,unknown type)".
QDebug operator<<(QDebug debug, const DirectoryServerMessage& message);

} // namespace message
} // namespace ulvoNetworkExchange
