#pragma once
// The bytes waiting at a device's read position, for decoders that must see
// a whole record before they consume any of it.

#include <QByteArray>
#include <QtGlobal>

class QIODevice;

namespace ulvoNetwork
{
namespace wire
{

class Reader;

class DeviceBytes
{
public:
    // At most `limit` of the bytes the device has ready, without consuming
    // them: read in place from a buffer, peeked from anything else.
    DeviceBytes(QIODevice* device, qsizetype limit);

    const char* data() const noexcept { return m_data; }
    qsizetype size() const noexcept { return m_size; }

    // Consumes the first `count` bytes from the device.
    void consume(qsizetype count);
    // Consumes what a reader over these bytes read, as a stream would: after
    // a read past the end, everything up to the end.
    void consumeRead(const Reader& reader);

private:
    QIODevice* m_device;
    QByteArray m_peeked;
    const char* m_data = nullptr;
    qsizetype m_size = 0;
};

} // namespace wire
} // namespace ulvoNetwork
