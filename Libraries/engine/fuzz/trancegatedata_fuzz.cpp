// Pattern data from outside (presets, mappings, peers): every write by id
// must be refused or stored so that the gate's step clock never divides by
// zero or reads past a record, whatever the bytes. The input is a sequence
// of writes: a one-byte id choice, a one-byte length, then that many bytes.
#include "engine/effects/vantortrancegate.h"

#include "soundengine/framework/qkstreaminfo.h"

#include <array>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const long kIds[] = { 13, 20, 44, 45, 46, 47, 48, 49, 50, 81, TranceGatePatterns::kLoadPresetsId, 0 };
    VantorTranceGateAlgo algo;
    qkStreamInfo info;
    info.setTempo(174.0);
    algo.reset(&info);
    std::array<float, 64> left {}, right {};
    left.fill(0.25f);
    right.fill(-0.25f);
    float* channels[2] = { left.data(), right.data() };
    std::size_t at = 0;
    double beat = -2.0;
    while (at + 2 <= size) {
        const long id = kIds[data[at] % (sizeof(kIds) / sizeof(kIds[0]))];
        const std::size_t length = std::min<std::size_t>(data[at + 1], size - at - 2);
        (void)algo.setData(id, data + at + 2, static_cast<long>(length));
        algo.setParameter(VantorTranceGateAlgo::kPattern, static_cast<float>(data[at] % 32) / 31.0f);
        algo.setParameter(VantorTranceGateAlgo::kRate, static_cast<float>(data[at + 1] % 7) / 6.0f);
        at += 2 + length;
        for (const long read : kIds) {
            long got = 0;
            (void)algo.getData(read, got);
        }
        info.setCurrentBeat(beat);
        long flags = 0;
        algo.render(channels, channels, 64, flags, 0);
        beat += 64.0 * info.getBeatsPerFrame();
    }
    return 0;
}
