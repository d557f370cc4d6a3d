// libFuzzer target: the bytes of a directory connection, decoded record by
// record as they would arrive (from memory and through a device).
#include "network/exchange/directoryservermessage.h"

#include <QBuffer>
#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace ulvoNetworkExchange::message;
    const char* bytes = reinterpret_cast<const char*>(data);

    qsizetype offset = 0;
    while (offset < qsizetype(size)) {
        const DecodeResult result = decodeMessage(bytes + offset, qsizetype(size) - offset);
        if (result.status != DecodeResult::kDecoded)
            break;
        if (result.size <= 0 || result.size > kMaxMessageSize)
            __builtin_trap(); // every record moves on, by no more than a record can take
        offset += result.size;
    }

    QBuffer device;
    device.setData(QByteArray(bytes, int(size)));
    device.open(QIODevice::ReadOnly);
    qsizetype consumed = 0;
    for (;;) {
        const DecodeResult result = decodeMessage(&device);
        if (result.status != DecodeResult::kDecoded)
            break;
        consumed += result.size;
    }
    if (consumed != offset || device.pos() != consumed)
        __builtin_trap(); // the device reader consumes exactly what it decodes
    return 0;
}
