#include "network/exchange/directoryservermessage.h"

#include "network/wire/devicebytes.h"
#include "network/wire/wirecodec.h"

#include <QIODevice>

namespace ulvoNetworkExchange
{
namespace message
{

namespace
{

using ulvoNetwork::wire::Reader;
using ulvoNetwork::wire::Writer;

template <class Out> void writeMessage(Out& out, const DirectoryServerMessage& message)
{
    out << qint32(message.type) << message.uuid;
    switch (message.type) {
    case DirectoryServerMessage::kPing:
        out << message.echoUuid << message.timestamp;
        break;
    case DirectoryServerMessage::kServiceInfo:
        out << message.serviceId << qint16(message.port);
        break;
    default:
        break;
    }
}

// Reads into `message`, which starts as a fresh record.
template <class In> void readMessage(In& in, DirectoryServerMessage& message)
{
    qint32 type = 0;
    in >> type >> message.uuid;
    message.type = DirectoryServerMessage::Type(type);
    switch (message.type) {
    case DirectoryServerMessage::kPing:
        in >> message.echoUuid >> message.timestamp;
        break;
    case DirectoryServerMessage::kServiceInfo: {
        ulvoNetwork::wire::readText(in, message.serviceId, kMaxServiceIdBytes);
        qint16 port = 0;
        in >> port;
        message.port = quint16(port);
        break;
    }
    default:
        break;
    }
}

} // namespace

void encodeMessage(QIODevice* device, const DirectoryServerMessage& message)
{
    if (!device)
        return;
    QByteArray bytes;
    bytes.reserve(44 + 2 * message.serviceId.size());
    Writer out(bytes);
    writeMessage(out, message);
    device->write(bytes);
}

DecodeResult decodeMessage(const char* data, qsizetype size)
{
    DecodeResult result;
    Reader in(data, size);
    readMessage(in, result.message);
    switch (in.status()) {
    case QDataStream::Ok:
        result.status = DecodeResult::kDecoded;
        result.size = int(in.position());
        break;
    case QDataStream::ReadPastEnd:
        result.status = DecodeResult::kIncomplete;
        result.message = DirectoryServerMessage();
        break;
    default:
        result.status = DecodeResult::kDamaged;
        result.message = DirectoryServerMessage();
        result.problem
            = QStringLiteral("a service id longer than %1 bytes or of an odd byte count").arg(kMaxServiceIdBytes);
        break;
    }
    return result;
}

DecodeResult decodeMessage(QIODevice* device)
{
    ulvoNetwork::wire::DeviceBytes bytes(device, kMaxMessageSize);
    DecodeResult result = decodeMessage(bytes.data(), bytes.size());
    if (result.status == DecodeResult::kDecoded)
        bytes.consume(result.size);
    return result;
}

QDataStream& operator<<(QDataStream& out, const DirectoryServerMessage& message)
{
    writeMessage(out, message);
    return out;
}

QDataStream& operator>>(QDataStream& in, DirectoryServerMessage& message)
{
    message = DirectoryServerMessage();
    readMessage(in, message);
    return in;
}

QDebug operator<<(QDebug debug, const DirectoryServerMessage& message)
{
    const QDebugStateSaver saver(debug);
    debug.nospace() << "DirectoryServerMessage(" << message.uuid << ",";
    switch (message.type) {
    case DirectoryServerMessage::kWhois:
        debug << "kWhois";
        break;
    case DirectoryServerMessage::kPing:
        debug << "kPing," << message.echoUuid << "," << message.timestamp;
        break;
    case DirectoryServerMessage::kServiceInfo:
        debug << "kServiceInfo," << message.port << "," << message.serviceId;
        break;
    default:
        debug << "unknown type";
        break;
    }
    debug << ")";
    return debug;
}

} // namespace message
} // namespace ulvoNetworkExchange
