// Stored analysis records come back from cache files: a restore must stay
// inside the bytes it is given, refuse what does not fit the sample, and a
// record it accepts must answer its queries and store the same bytes again.
// The first four bytes choose the sample's frame count.
#include "soundengine/dsp/analysis/beatanalysis.h"
#include "soundengine/dsp/analysis/pitchanalysis.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 4)
        return 0;
    std::uint32_t frames = 0;
    std::memcpy(&frames, data, 4);
    const auto sampleFrames = static_cast<int>(frames % (1u << 24));
    const std::vector<char> bytes(data + 4, data + size);
    const int length = static_cast<int>(bytes.size());

    const BeatAnalysis beats(bytes.data(), length, false, sampleFrames);
    int count = 0;
    if (const BeatAnalysis::Slice* slices = beats.getSlices(count)) {
        std::int32_t kind = 0;
        int stored = 0;
        const char* again = beats.serialize(kind, stored);
        if (stored != length || std::memcmp(again, bytes.data(), bytes.size()) != 0)
            __builtin_trap();
        for (int i = 0; i <= count; ++i) {
            if (slices[i].attackFrame < 0 || slices[i].attackFrame > sampleFrames)
                __builtin_trap();
        }
    }
    (void)beats.ok();

    for (const bool swap : { false, true }) {
        const PitchAnalysis pitch(bytes.data(), length, swap, sampleFrames);
        if (!pitch.ok())
            continue;
        for (const double frame : { -1.0, 0.0, 255.5, static_cast<double>(sampleFrames), 1e12 }) {
            (void)pitch.periodAt(frame);
            (void)pitch.correlationAt(frame);
        }
    }
    return 0;
}
