// Patch texts from outside: the reader must refuse what does not fit (size,
// depth, part count, types, child counts) without crashing, and a patch it
// accepts must take parameters, part mutes, MIDI and renders.
#include "soundengine/framework/zqinstance.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const ZqInstance instance(ZqStreamInfo { 2, 2 });
    const std::unique_ptr<ZqPatch> patch
        = instance.createPatch(reinterpret_cast<const char*>(data), static_cast<long>(size));
    if (!patch)
        return 0;
    for (int i = 0; i < patch->numParts(); ++i) {
        patch->setPartParameter(i, ZqPatch::kPartMute, 1.0f);
        if (qkDSP* part = patch->getPartPointer(i)) {
            part->midi({ 0x90, 48, 127, 0 });
            part->render(64);
        }
    }
    patch->setParameter(0, 1.0f);
    patch->render(64);
    patch->idle();
    return 0;
}
