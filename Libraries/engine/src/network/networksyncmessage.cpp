#include "engine/network/networksyncmessage.h"

#include <QBuffer>
#include <QDataStream>

namespace NetworkSync
{

namespace
{
constexpr int kStreamVersion = 16;
constexpr int kTypeBytes = 4;
} // namespace

int bodyBytes(std::int32_t type) noexcept
{
    switch (type) {
    case BarPhaseUpdate:
    case MasterRequest:
        return 24;
    case SyncStateUpdate:
        return 10;
    default:
        return 0;
    }
}

QByteArray encodeMessage(const Message& message)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream.setVersion(kStreamVersion);
    stream << qint32(message.type);
    switch (message.type) {
    case BarPhaseUpdate:
    case MasterRequest:
        stream << qint64(message.timeStamp) << message.barPhase << message.tempo;
        break;
    case SyncStateUpdate:
        stream << qint64(message.timeStamp) << qint16(message.syncState);
        break;
    default:
        break;
    }
    return stream.status() == QDataStream::Ok ? bytes : QByteArray();
}

Message decodeMessage(QIODevice* device)
{
    Message message;
    if (!device || device->bytesAvailable() <= 0)
        return message;
    QDataStream stream(device);
    stream.setVersion(kStreamVersion);
    qint32 type = 0;
    stream >> type;
    message.type = type;
    switch (type) {
    case BarPhaseUpdate:
    case MasterRequest: {
        qint64 time = 0;
        stream >> time >> message.barPhase >> message.tempo;
        message.timeStamp = time;
        break;
    }
    case SyncStateUpdate: {
        qint64 time = 0;
        quint16 state = 0;
        stream >> time >> state;
        message.timeStamp = time;
        message.syncState = static_cast<std::int32_t>(state);
        break;
    }
    default:
        break;
    }
    return message;
}

std::optional<Message> decodeCompleteMessage(const QByteArray& packet)
{
    if (packet.size() < kTypeBytes)
        return std::nullopt;
    QByteArray copy(packet);
    QBuffer buffer(&copy);
    if (!buffer.open(QIODevice::ReadOnly))
        return std::nullopt;
    const Message message = decodeMessage(&buffer);
    if (packet.size() < kTypeBytes + bodyBytes(message.type))
        return std::nullopt;
    return message;
}

} // namespace NetworkSync
