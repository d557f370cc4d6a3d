// libFuzzer target: packets of the file service, decoded as a peer decodes
// them and message by message through a device; every message that decodes
// encodes again to bytes that decode to the same message.
#include "network/nfs/nfsmessages.h"

#include <QBuffer>
#include <QByteArray>
#include <QLoggingCategory>

#include <cstddef>
#include <cstdint>

namespace
{
// Refusals are logged as warnings; a run logs nothing.
const bool s_quiet
    = (QLoggingCategory::setFilterRules(QStringLiteral("ulvo.network.filetransfer.warning=false")), true);
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    (void)s_quiet;
    // The fuzzer's bytes as they are (no copy).
    const QByteArray packet = QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));
    const std::vector<ulvoNfsMessages::Message> messages = ulvoNfsMessages::decodeMessages(packet);
    if (size > std::size_t(ulvoNfsMessages::kMaxPacketSize) && !messages.empty())
        __builtin_trap(); // a packet too large is refused whole
    for (const ulvoNfsMessages::Message& message : messages) {
        if (message.type == ulvoNfsMessages::kInvalid)
            __builtin_trap();
        const QByteArray again = ulvoNfsMessages::encodeMessage(message);
        const std::vector<ulvoNfsMessages::Message> back = ulvoNfsMessages::decodeMessages(again);
        if (back.size() != 1 || ulvoNfsMessages::encodeMessage(back.front()) != again)
            __builtin_trap(); // what decodes is what it encodes to
    }

    QBuffer device;
    device.setData(packet);
    device.open(QIODevice::ReadOnly);
    while (!device.atEnd()) {
        const qint64 before = device.pos();
        ulvoNfsMessages::decodeMessage(&device);
        if (device.pos() <= before)
            __builtin_trap(); // every call consumes something
    }
    return 0;
}
