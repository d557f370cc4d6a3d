// libFuzzer target: enginetool render's script, as users write it. Every input
// is refused or read within its bounds; nothing may crash or hang.
#include "../renderscript.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray text(reinterpret_cast<const char*>(data), static_cast<int>(size));
    QString error;
    const auto actions = enginetool::parseRenderScript(text, 4, 60.0, &error);
    if (actions) {
        for (const enginetool::ScriptAction& a : *actions) {
            if (a.at < 0.0 || a.at > 60.0
                || (a.kind == enginetool::ScriptAction::Kind::Event && (a.deck < 0 || a.deck > 3)))
                __builtin_trap();
        }
    }
    return 0;
}
