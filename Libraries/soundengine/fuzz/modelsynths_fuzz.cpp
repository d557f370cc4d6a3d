// The texts and blocks the modelled synths read from outside: the first byte
// picks the reader (a scratch curve text, a phoneme sequence text, a
// tonewheel set's header and layout); the rest, copied to its exact size, is
// the input. A curve holds 1 to 10 000 finite rows, a sequence at most 63
// phonemes of the table before its end mark, a set only groups inside it.
#include "soundengine/parts/synths/scratcher.h"
#include "soundengine/parts/synths/tonewheelorgan.h"
#include "soundengine/parts/synths/vocalsynth.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::size_t n = size - 1;
    auto bytes = std::make_unique<char[]>(n + 1);
    if (n)
        std::memcpy(bytes.get(), data + 1, n);
    switch (data[0] % 3) {
    case 0: {
        const std::unique_ptr<Scratcher::ScratchData> curve = Scratcher::parseCurve(bytes.get(), static_cast<long>(n));
        if (curve) {
            if (curve->rows.empty() || curve->rows.size() > Scratcher::kMaxRows)
                std::abort();
            for (const auto& row : curve->rows) {
                if (!std::isfinite(row.t) || !std::isfinite(row.v) || !std::isfinite(row.b))
                    std::abort();
            }
            (void)Scratcher::curveText(*curve);
        }
        break;
    }
    case 1: {
        VocalSynth::Sequence table;
        (void)VocalSynth::parseSequence(std::string(bytes.get(), n), table);
        bool ended = false;
        for (const auto& entry : table) {
            if (entry.phoneme == -1) {
                ended = true;
                break;
            }
            if (entry.phoneme < 0 || entry.phoneme >= VocalSynth::kPhonemes)
                std::abort();
        }
        if (!ended)
            std::abort();
        break;
    }
    default: {
        std::array<TonewheelOrgan::Group, TonewheelOrgan::kGroups> groups {};
        float tuning = 0.0f;
        const auto size16 = static_cast<std::int64_t>(n);
        if (TonewheelOrgan::checkSet(bytes.get(), size16, groups, tuning) == TonewheelOrgan::SetCheck::Ok) {
            for (const auto& g : groups) {
                if (g.start < 0 || g.loop <= 0 || g.loop % TonewheelOrgan::kTracks != 0
                    || static_cast<std::int64_t>(g.start) + g.loop > size16 / 2)
                    std::abort();
            }
        }
        break;
    }
    }
    return 0;
}
