// libFuzzer target: packets of the state-mirror service, decoded as the
// mirror decodes them and message by message through a device.
#include "network/statemirror/adaptermessage.h"

#include <QBuffer>
#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > std::size_t(AdapterMessage::kMaxMessageSize))
        return 0; // no packet is longer
    const QByteArray packet(reinterpret_cast<const char*>(data), int(size));
    AdapterMessage::decodeMessages(packet);

    QBuffer device;
    device.setData(packet);
    device.open(QIODevice::ReadOnly);
    while (!device.atEnd()) {
        const qint64 before = device.pos();
        AdapterMessage::decodeMessage(&device);
        if (device.pos() <= before)
            __builtin_trap(); // every call consumes something
    }
    return 0;
}
