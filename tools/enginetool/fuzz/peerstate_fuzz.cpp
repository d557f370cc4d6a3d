// libFuzzer target: enginetool render's --peer-state file. Every input is
// refused or read within its bounds; nothing may crash or hang.
#include "../peerstate.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray text(reinterpret_cast<const char*>(data), static_cast<int>(size));
    QString error;
    const auto state = enginetool::parsePeerState(text, &error);
    if (state
        && (static_cast<int>(state->properties.size()) > enginetool::kMaxPeerProperties || state->uuid.size() != 38))
        __builtin_trap();
    return 0;
}
