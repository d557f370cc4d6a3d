// libFuzzer target: a peer's library broadcast text as the broadcast
// controller reads it.
#include "network/player/broadcastcontroller.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray message = QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));
    const std::vector<LibraryBroadcast> events = BroadcastController::parseBroadcast(message);
    if (events.size() > std::size_t(BroadcastController::kMaximumEvents))
        __builtin_trap();
    if (!events.empty() && message.size() > BroadcastController::kMaximumMessageBytes)
        __builtin_trap();
    return 0;
}
