#pragma once
// The messages of the state mirror, carried in the packets of the service
// "StateMap": register interest in a property, withdraw it, report a
// property's state, ask the peer to set one, tell the peer its set was not
// applied. One message is
//   magic "smaa" (int32 0x736D6161), type (int32), path (text),
//   value (text; eStateChanged and eSetState only),
//   interval (int32, milliseconds; eRegister only)
// in the big-endian data-stream form of network/wire/wirecodec.h. The value
// is the property's state as compact JSON with its state type in "type".

#include <QDataStream>
#include <QDebug>
#include <QString>

#include <vector>

class QByteArray;
class QIODevice;

namespace AdapterMessage
{

enum MessageType : qint32 {
    eInvalid = -1, // a message that could not be read
    eStateChanged = 0,
    eSetState = 2001,
    eRegister = 2002,
    eUnregister = 2003,
    // The receiver's set of the path was refused: its mirror goes back to
    // the last state the sender reported (a peer that knows no such type
    // drops it).
    eSetRefused = 2004,
};

constexpr qint32 kMagic = 0x736D6161;
// No message is longer than the largest packet.
constexpr qsizetype kMaxMessageSize = 65534;

struct Message {
    MessageType type = eInvalid;
    QString path;
    QString value;
    // Least time between two reports of a registered property; 0 or less
    // reports every change at once.
    qint32 interval = -1;
};

void encodeMessage(QIODevice* device, const Message& message);

// Reads one message at the device's position and consumes it. A wrong magic
// consumes those four bytes and gives type eInvalid; a message cut short or
// with a damaged text gives eInvalid too.
Message decodeMessage(QIODevice* device);

// Every message of one packet, in order. Decoding stops at the first message
// that does not fit (logged), since nothing behind it can be trusted.
std::vector<Message> decodeMessages(const QByteArray& packet);

QDataStream& operator<<(QDataStream& out, const Message& message);
QDataStream& operator>>(QDataStream& in, Message& message);
QDataStream& operator<<(QDataStream& out, const MessageType& type);
QDataStream& operator>>(QDataStream& in, MessageType& type);

// "AdapterMessage::Message(<type name><path>,<value or interval"ms">)".
QDebug operator<<(QDebug debug, const Message& message);

} // namespace AdapterMessage
