#include "engine/network/timesynchronizationmessage.h"

#include <QBuffer>
#include <QDataStream>

namespace TimeSynchronization
{

namespace
{
constexpr int kStreamVersion = 16;
}

QByteArray encodeMessage(const Message& message)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream.setVersion(kStreamVersion);
    stream << qint32(message.type);
    if (message.type == kTimeRequest) {
        stream << qint64(message.requestTime);
    } else if (message.type == kTimeResponse) {
        stream << qint64(message.requestTime) << qint64(message.responseTime);
    }
    return stream.status() == QDataStream::Ok ? bytes : QByteArray();
}

Message decodeMessage(QIODevice* device)
{
    Message message;
    if (!device)
        return message;
    QDataStream stream(device);
    stream.setVersion(kStreamVersion);
    qint32 type = 0;
    stream >> type;
    message.type = type;
    if (type == kTimeRequest) {
        qint64 request = 0;
        stream >> request;
        message.requestTime = request;
    } else if (type == kTimeResponse) {
        qint64 request = 0;
        qint64 response = 0;
        stream >> request >> response;
        message.requestTime = request;
        message.responseTime = response;
    }
    if (stream.status() != QDataStream::Ok)
        message.type = kInvalid;
    return message;
}

Message decodeMessage(const QByteArray& packet)
{
    QByteArray copy(packet);
    QBuffer buffer(&copy);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    return decodeMessage(&buffer);
}

} // namespace TimeSynchronization
