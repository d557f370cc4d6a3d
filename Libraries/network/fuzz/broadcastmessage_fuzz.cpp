// libFuzzer target: a peer's library broadcast text as the broadcast
// channel reads it, and the normalised text it would send again.
#include "network/player/broadcastcontroller.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray message = QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));
    const std::optional<LibraryBroadcast> broadcast = BroadcastController::readBroadcast(message);
    if (broadcast && message.size() > BroadcastController::kMaximumMessageBytes)
        __builtin_trap();
    if (broadcast && broadcast->eventName.isEmpty())
        __builtin_trap();
    // Normalising is idempotent: what goes out reads back as the same event.
    const QByteArray normalised = BroadcastController::normalise(message);
    if (normalised.isEmpty() != !broadcast)
        __builtin_trap();
    if (!normalised.isEmpty() && BroadcastController::normalise(normalised) != normalised)
        __builtin_trap();
    return 0;
}
