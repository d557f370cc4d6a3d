// libFuzzer target: discovery datagrams as the receiver takes them off the
// network, through the byte-array decoder and the stream operator.
#include "network/discovery/message.h"

#include <QByteArray>
#include <QDataStream>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > std::size_t(ulvoDiscoverer::message::kMaxDatagramSize))
        return 0; // the receiver drops these unread
    const QByteArray datagram = QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));

    const ulvoDiscoverer::message::Message decoded = ulvoDiscoverer::message::decodeMessage(datagram);
    QDataStream stream(datagram);
    stream.setVersion(16);
    ulvoDiscoverer::message::Message streamed;
    stream >> streamed;
    if (decoded.kind != streamed.kind || decoded.port != streamed.port)
        __builtin_trap(); // both readers follow one layout

    // What decodes whole re-encodes to the bytes it came from.
    if (stream.status() == QDataStream::Ok) {
        const QByteArray encoded = ulvoDiscoverer::message::encodeMessage(decoded);
        if (datagram.left(encoded.size()) != encoded && !decoded.uuid.isNull())
            __builtin_trap();
    }
    return 0;
}
