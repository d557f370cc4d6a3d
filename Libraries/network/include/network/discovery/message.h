#pragma once
// The discovery datagram: a greeting ("DISCOVERER_HOWDY_") or farewell
// ("DISCOVERER_EXIT_") that every peer broadcasts, read and written by every
// peer on the network in exactly this form:
//   "ulvD" (4 bytes), uuid (16), name, kind, appId, appVersion (texts), port (2)
// in the big-endian data-stream form of network/wire/wirecodec.h.

#include <QByteArray>
#include <QDataStream>
#include <QString>
#include <QUuid>

namespace ulvoDiscoverer
{
namespace message
{

constexpr char kMagic[4] = { 'u', 'l', 'v', 'D' };
constexpr const char* kGreeting = "DISCOVERER_HOWDY_";
constexpr const char* kFarewell = "DISCOVERER_EXIT_";
// Nothing longer is sent, and the receiver drops anything longer.
constexpr int kMaxDatagramSize = 512;

struct Message {
    QUuid uuid;
    QString name;
    QString kind;
    QString appId;
    QString appVersion;
    quint16 port = 0;
};

QByteArray encodeMessage(const Message& message);

// A datagram with another magic gives the empty message (null uuid, empty
// kind). Fields cut off by the end of the datagram read as empty texts, a
// null uuid or port 0; bytes after the port are ignored.
Message decodeMessage(const QByteArray& datagram);

// The same layout on a stream the caller set up (version and byte order are
// left as they are).
QDataStream& operator<<(QDataStream& out, const Message& message);
QDataStream& operator>>(QDataStream& in, Message& message);

} // namespace message
} // namespace ulvoDiscoverer
