// Patch texts from outside: the reader must refuse what does not fit (size,
// depth, part count, types, child counts) without crashing, and a patch it
// accepts must take parameters, part mutes, MIDI and renders, write its text
// back, and take the same bytes as a part document to insert.
#include "soundengine/framework/zqinstance.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static ZqInstance instance(ZqStreamInfo { 2, 2 });
    static const std::string plain = "<ZqPatch><ZqPart Type='ZqPart'/></ZqPatch>";
    static const std::unique_ptr<ZqPatch> host = instance.createPatch(plain.c_str(), static_cast<long>(plain.size()));
    const auto* text = reinterpret_cast<const char*>(data);
    if (host && host->insertPart(0, text, static_cast<long>(size), true)) {
        (void)host->deletePart(0);
        host->idle();
    }
    const std::unique_ptr<ZqPatch> patch = instance.createPatch(text, static_cast<long>(size));
    if (!patch)
        return 0;
    long length = 0;
    (void)patch->getState(length);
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
