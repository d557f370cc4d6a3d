#include "engine/network/beatinfomessage.h"

#include <QBuffer>
#include <QDataStream>

namespace BeatInfoMessage
{

namespace
{
constexpr int kStreamVersion = 16;
}

QByteArray Message::encode(const Message& message)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream.setVersion(kStreamVersion);
    stream << qint32(message.type);
    if (message.type == kBeatInfo) {
        const int count = static_cast<int>(message.beatInfos.size());
        if (count > kMaxRecords)
            return {};
        bytes.reserve(kHeaderBytes + kRecordBytes * count);
        stream << qint64(message.time) << qint32(count);
        for (const DeckBeatInfo& info : message.beatInfos)
            stream << info.beat << info.beatLength << info.tempo;
        for (const DeckBeatInfo& info : message.beatInfos)
            stream << info.positionInSamples;
    }
    return stream.status() == QDataStream::Ok ? bytes : QByteArray();
}

Message Message::decode(QIODevice* device)
{
    if (!device || device->bytesAvailable() <= 0)
        return {};
    QDataStream stream(device);
    stream.setVersion(kStreamVersion);
    Message message;
    qint32 type = 0;
    stream >> type;
    message.type = type;
    if (type == kEnableBeatInfo) {
        message.enabled = true;
    } else if (type == kBeatInfo) {
        qint64 time = 0;
        qint32 count = 0;
        stream >> time >> count;
        message.time = time;
        // The count is checked against the bytes there before anything is
        // allocated for it.
        if (stream.status() != QDataStream::Ok || count < 0 || count > device->bytesAvailable() / kRecordBytes)
            return {};
        message.count = count;
        message.beatInfos.resize(static_cast<std::size_t>(count));
        for (DeckBeatInfo& info : message.beatInfos)
            stream >> info.beat >> info.beatLength >> info.tempo;
        for (DeckBeatInfo& info : message.beatInfos)
            stream >> info.positionInSamples;
    }
    if (stream.status() != QDataStream::Ok)
        return {};
    return message;
}

Message Message::decode(const QByteArray& packet)
{
    QByteArray copy(packet);
    QBuffer buffer(&copy);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    return decode(&buffer);
}

} // namespace BeatInfoMessage
