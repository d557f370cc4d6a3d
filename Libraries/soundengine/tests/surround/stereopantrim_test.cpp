// The stereo pan-trim: defaults pass, swapped pans swap, one polarity
// switch inverts one path only, centred pans give half of each, and a change
// glides without overshooting; the other buffers are never touched.
#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/parts/effects/surround/stereopantrim.h"

#include <gtest/gtest.h>

#include <vector>

namespace stereopantrimtest
{

TEST(StereoPanTrim, PansPolaritiesAndLevelsGiveTheirMixes)
{
    qkStreamInfo stream;
    stream.setSampleRate(44100.0f);
    stream.setMaxFrames(128);
    using P = StereoPanTrim;
    struct Case {
        const char* name;
        std::vector<std::pair<long, float>> params;
        float ll, rl, lr, rr; // out0 = ll L + rl R, out1 = lr L + rr R
    };
    const Case cases[] = {
        { "defaults", {}, 1, 0, 0, 1 },
        { "swapped", { { P::kPanL, 1.0f }, { P::kPanR, 0.0f } }, 0, 1, 1, 0 },
        { "left inverted in the left", { { P::kPhaseLL, 1.0f } }, -1, 0, 0, 1 },
        { "centred", { { P::kPanL, 0.5f }, { P::kPanR, 0.5f } }, 0.5f, 0.5f, 0.5f, 0.5f },
        { "left level 0.25", { { P::kLevelL, 0.25f } }, 0.25f, 0, 0, 1 },
    };
    for (const Case& c : cases) {
        StereoPanTrim part;
        for (const auto& [index, value] : c.params)
            part.setParameter(index, value);
        part.reset(&stream);
        std::vector<std::vector<float>> b(8, std::vector<float>(128, 0.0f));
        float* ptrs[8];
        for (int ch = 0; ch < 8; ++ch) {
            ptrs[ch] = b[static_cast<size_t>(ch)].data();
            std::fill(b[static_cast<size_t>(ch)].begin(), b[static_cast<size_t>(ch)].end(), 0.1f * (ch + 1));
        }
        long flags = 0;
        part.render(ptrs, ptrs, 128, flags, 0);
        EXPECT_NEAR(b[0][64], c.ll * 0.1f + c.rl * 0.2f, 1e-6) << c.name;
        EXPECT_NEAR(b[1][64], c.lr * 0.1f + c.rr * 0.2f, 1e-6) << c.name;
        for (int ch = 2; ch < 8; ++ch)
            EXPECT_EQ(b[static_cast<size_t>(ch)][64], 0.1f * (ch + 1)) << c.name;
    }
    // A long block glides part of the way, never past the target.
    StereoPanTrim part;
    part.reset(&stream);
    part.setParameter(P::kLevelL, 0.0f);
    std::vector<std::vector<float>> b(8, std::vector<float>(8192, 1.0f));
    float* ptrs[8];
    for (int ch = 0; ch < 8; ++ch)
        ptrs[ch] = b[static_cast<size_t>(ch)].data();
    long flags = 0;
    part.render(ptrs, ptrs, 8192, flags, 0);
    EXPECT_GE(part.current(P::kLL), 0.0f);
    EXPECT_LT(part.current(P::kLL), 1.0f);
}

} // namespace stereopantrimtest
