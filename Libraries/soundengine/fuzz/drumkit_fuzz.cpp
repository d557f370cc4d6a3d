// The drum module's kit data from outside: each entry is a selector byte
// (which data entry of pads 1..16 it goes to: texts, views, curves, the
// patch's settings), a length byte and that many bytes, copied exactly so a
// read past the end is caught. Then a hit on every pad renders a block.
#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/parts/synths/drummodule.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    qkStreamInfo stream;
    DrumModule drums(nullptr, &stream);
    std::size_t at = 0;
    while (at + 2 <= size) {
        const int selector = data[at];
        const std::size_t length = data[at + 1];
        at += 2;
        if (at + length > size)
            break;
        const std::vector<std::uint8_t> bytes(data + at, data + at + length);
        at += length;
        const long ids[] = { DrumModule::kPatchSettings, DrumModule::kPadHits, DrumModule::kStopPad,
            DrumModule::kAudition, DrumModule::kSelectPad, DrumModule::kMaxSampleSeconds };
        const long id = selector < 240 ? DrumModule::kFirstDataEntry + selector
                                       : ids[static_cast<std::size_t>(selector - 240) % (sizeof ids / sizeof ids[0])];
        // Wave entries would read files: only the empty payload (an unload).
        if (id < DrumModule::kDeGlitch && (id - DrumModule::kFirstDataEntry) % 15 % 7 == DrumModule::kWave
            && (id - DrumModule::kFirstDataEntry) % 15 != DrumModule::kLastPreset)
            (void)drums.setData(id, nullptr, 0);
        else
            (void)drums.setData(id, bytes.empty() ? nullptr : bytes.data(), static_cast<long>(bytes.size()));
        long got = 0;
        (void)drums.getData(id, got);
    }
    std::vector<float> left(256), right(256);
    float* out[2] = { left.data(), right.data() };
    for (int pad = 0; pad < DrumModule::kPads; ++pad) {
        const unsigned char on[3] = { 0x90, static_cast<unsigned char>(48 + pad), 100 };
        (void)drums.midi(on);
    }
    long flags = 0;
    drums.render(out, out, 256, flags, 0);
    return 0;
}
