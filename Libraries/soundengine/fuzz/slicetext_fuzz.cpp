// The slice player's slice text from outside (a patch's SliceInfo): read
// against a sample-less list of a 44 100-frame file; a text it takes gives
// count + 1 slices clamped into the file.
#include "soundengine/parts/synths/sliceplayer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<SlicePlayer::Slice> slices;
    int count = 0;
    if (!SlicePlayer::parseSliceText(text, nullptr, slices, count))
        return 0;
    if (count < 1 || count > SlicePlayer::kMostTextSlices || slices.size() != static_cast<std::size_t>(count) + 1)
        std::abort();
    for (int i = 0; i < count; ++i) {
        const SlicePlayer::Slice& s = slices[static_cast<std::size_t>(i)];
        if (s.end <= s.start || s.rev < s.start || s.tail < 0.0f || s.tail > 0.35f || s.tag < 0 || s.tag > 2)
            std::abort();
    }
    return 0;
}
