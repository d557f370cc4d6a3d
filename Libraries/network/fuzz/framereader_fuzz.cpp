// libFuzzer target: a byte stream of length-framed packets, handed to the
// frame reader in pieces whose sizes the input's first bytes choose.
#include "network/exchange/framereader.h"

#include <QBuffer>
#include <QByteArray>
#include <QList>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::size_t pieceSize = 1 + (std::size_t(data[0]) << 8 | data[1]);
    const QByteArray stream(reinterpret_cast<const char*>(data + 2), int(size - 2));

    ulvoNetworkExchange::FrameReader reader;
    QList<QByteArray> packets;
    QBuffer device;
    device.open(QIODevice::ReadWrite);
    qsizetype total = 0;
    for (int from = 0; from < stream.size(); from += int(pieceSize)) {
        const qint64 readAt = device.pos();
        device.seek(device.size());
        device.write(stream.mid(from, int(pieceSize)));
        device.seek(readAt);
        if (reader.readFrom(device, packets) != ulvoNetworkExchange::FrameReader::Result::kOk)
            break;
    }
    for (const QByteArray& packet : packets) {
        if (packet.size() > ulvoNetworkExchange::FrameReader::kMaxFrameLength)
            __builtin_trap();
        total += 4 + packet.size();
    }
    if (total > stream.size())
        __builtin_trap();
    return 0;
}
