#include "network/discovery/message.h"

#include "network/wire/wirecodec.h"

namespace ulvoDiscoverer
{
namespace message
{

namespace
{

template <class Out> void writeMessage(Out& out, const Message& message)
{
    for (char c : kMagic)
        out << qint8(c);
    out << message.uuid << message.name << message.kind << message.appId << message.appVersion << qint16(message.port);
}

// Reads into `message`, which starts empty. A wrong magic leaves it so.
template <class In> void readMessage(In& in, Message& message)
{
    for (char expected : kMagic) {
        qint8 c = 0;
        in >> c;
        if (c != qint8(expected))
            return;
    }
    // A text cannot be longer than the largest datagram.
    constexpr quint32 kMaxText = kMaxDatagramSize;
    in >> message.uuid;
    ulvoNetwork::wire::readText(in, message.name, kMaxText);
    ulvoNetwork::wire::readText(in, message.kind, kMaxText);
    ulvoNetwork::wire::readText(in, message.appId, kMaxText);
    ulvoNetwork::wire::readText(in, message.appVersion, kMaxText);
    if (in.status() != QDataStream::Ok)
        return; // a data stream would read on behind a damaged text
    qint16 port = 0;
    in >> port;
    message.port = quint16(port);
}

} // namespace

QByteArray encodeMessage(const Message& message)
{
    QByteArray datagram;
    datagram.reserve(
        38 + 2 * (message.name.size() + message.kind.size() + message.appId.size() + message.appVersion.size()));
    ulvoNetwork::wire::Writer out(datagram);
    writeMessage(out, message);
    return datagram;
}

Message decodeMessage(const QByteArray& datagram)
{
    Message message;
    ulvoNetwork::wire::Reader in(datagram);
    readMessage(in, message);
    return message;
}

QDataStream& operator<<(QDataStream& out, const Message& message)
{
    writeMessage(out, message);
    return out;
}

QDataStream& operator>>(QDataStream& in, Message& message)
{
    message = Message();
    readMessage(in, message);
    return in;
}

} // namespace message
} // namespace ulvoDiscoverer
