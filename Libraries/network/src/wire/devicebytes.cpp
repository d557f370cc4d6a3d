#include "network/wire/devicebytes.h"

#include "network/wire/wirecodec.h"

#include <QBuffer>

#include <algorithm>

namespace ulvoNetwork
{
namespace wire
{

DeviceBytes::DeviceBytes(QIODevice* device, qsizetype limit)
    : m_device(device)
{
    if (!device || !device->isReadable() || limit <= 0)
        return;
    if (auto* buffer = qobject_cast<QBuffer*>(device)) {
        const QByteArray& bytes = buffer->data();
        const qint64 position = std::clamp<qint64>(buffer->pos(), 0, bytes.size());
        m_data = bytes.constData() + position;
        m_size = qsizetype(std::min<qint64>(bytes.size() - position, limit));
        return;
    }
    const qint64 available = device->bytesAvailable();
    if (available <= 0)
        return;
    m_peeked = device->peek(std::min<qint64>(available, limit));
    m_data = m_peeked.constData();
    m_size = m_peeked.size();
}

void DeviceBytes::consume(qsizetype count)
{
    if (m_device && count > 0)
        m_device->skip(std::min(count, m_size));
}

void DeviceBytes::consumeRead(const Reader& reader)
{
    consume(reader.status() == QDataStream::ReadPastEnd ? m_size : reader.position());
}

} // namespace wire
} // namespace ulvoNetwork
