// The analogue poly synth's part object: macro bends, ranges and their
// display types, LFO modes, re-derivation only on change, the data ids.
#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/parts/synths/analoguepoly.h"
#include "soundengine/parts/synths/randomizers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{

using P = AnaloguePoly;

struct Notices : qkObserver {
    std::vector<std::pair<int, int>>* seen;
    explicit Notices(std::vector<std::pair<int, int>>* out)
        : seen(out)
    {
    }
    void notify(qkDSP*, int code, int index, float, const void*, int) override { seen->push_back({ code, index }); }
};

std::string unitsOf(P& part, long index, float value)
{
    char text[kParameterTextSize];
    part.getParameterInfo(index)->type->units2string(text, value);
    return text;
}

TEST(AnaloguePoly, TableAndDataIds)
{
    qkStreamInfo stream;
    P part(nullptr, &stream);
    EXPECT_EQ(part.getNumParameters(true), 68);
    EXPECT_STREQ(part.getParameterInfo(P::EASY_COMPLEXITY)->name, "EASY_COMPLEXITY");
    EXPECT_STREQ(part.getParameterInfo(P::ModLfo2Rate)->displayName, "LFO  2 Rate");
    EXPECT_STREQ(part.getParameterInfo(P::Velo2Lpf)->name, "Velo2Lpf");
    EXPECT_EQ(part.values().polyphony, 8);

    long size = 0;
    const auto* effective = reinterpret_cast<const float*>(part.getData(P::kEffectiveValues, size));
    ASSERT_EQ(size, 272);
    EXPECT_FLOAT_EQ(effective[P::LpfCutoff], 1.0f);
    const auto* info = reinterpret_cast<const std::int32_t*>(part.getData(qkFourCC("CADi"), size));
    ASSERT_EQ(size, 20);
    EXPECT_EQ(std::vector<std::int32_t>(info, info + 5), (std::vector<std::int32_t> { 2, 2, 1, 1, 6 }));
    EXPECT_EQ(*reinterpret_cast<const std::int32_t*>(part.getData(qkFourCC("CADs"), size)), 0);
    EXPECT_EQ(part.getData(qkFourCC("rand"), size), reinterpret_cast<const char*>(part.randomizer()));

    // The edit state buffer is the part's own and keeps what its holder stores.
    auto* buffer = reinterpret_cast<EditStateBuffer*>(const_cast<char*>(part.getData(qkFourCC("esbf"), size)));
    ASSERT_EQ(buffer, part.editState());
    buffer->store(7, "abc", 3);
    buffer->store(7, "wxyz", 4);
    part.reset(&stream);
    int length = 0;
    const unsigned char* block = part.editState()->find(7, length);
    ASSERT_EQ(length, 4);
    EXPECT_EQ(std::memcmp(block, "wxyz", 4), 0);
    EXPECT_EQ(part.getData(qkFourCC("none"), size), nullptr);
    EXPECT_EQ(size, 0);
}

TEST(AnaloguePoly, MacrosAtTheMiddleLeaveEveryValueAsStored)
{
    qkStreamInfo stream;
    P part(nullptr, &stream);
    ZqRandom random(5);
    for (int round = 0; round < 20; ++round) {
        for (long i = 8; i < P::kParameters; ++i)
            part.setParameter(i, random.unipolarRandom());
        for (long i = 0; i < P::kParameters; ++i)
            ASSERT_FLOAT_EQ(part.effectiveValue(i), part.getParameter(i)) << "round " << round << " row " << i;
    }
}

// The macro bends, one case a row: macro, its value, the row, the row's stored value → effective value.
TEST(AnaloguePoly, MacroBends)
{
    struct Case {
        long macro;
        float m;
        long row;
        float v;
        float expected;
        std::vector<std::pair<long, float>> also;
    };
    const std::vector<Case> cases = {
        { P::EASY_COMPLEXITY, 1.0f, P::Osc1Fine, 0.45f, 0.4f, {} },
        { P::EASY_COMPLEXITY, 1.0f, P::Osc1Fine, 0.3f, 0.3f, {} },
        { P::EASY_COMPLEXITY, 0.0f, P::Osc2Fine, 0.55f, 0.5f, {} },
        { P::EASY_COMPLEXITY, 1.0f, P::MixOsc2, 0.5f, 0.5f, { { P::MixOsc1, 0.1f } } },
        { P::EASY_COMPLEXITY, 1.0f, P::MixOsc2, 0.5f, 1.0f, { { P::MixOsc1, 0.5f } } },
        { P::EASY_COMPLEXITY, 0.0f, P::Osc1QuadDetune, 0.9f, 0.5f, {} },
        { P::EASY_COMPLEXITY, 1.0f, P::Osc1QuadDetune, 0.75f, 1.0f, {} },
        { P::EASY_TONE, 0.0f, P::LpfCutoff, 0.7f, 0.0f, {} },
        { P::EASY_TONE, 1.0f, P::LpfCutoff, 0.2f, 1.0f, {} },
        { P::EASY_TONE, 0.75f, P::LpfCutoff, 0.5f, 0.75f, {} },
        { P::EASY_PUNCH, 1.0f, P::Env1Att, 0.2f, 0.8f, {} },
        { P::EASY_LENGTH, 0.25f, P::Env2Sus, 0.8f, 0.4f, {} },
        { P::EASY_LENGTH, 0.0f, P::Env1Dec, 0.6f, 0.3f, {} },
        { P::EASY_FAT, 0.9f, P::AmpShape, 0.2f, 0.4f, {} },
        { P::EASY_FAT, 0.0f, P::AmpShape, 0.6f, 0.3f, {} },
        { P::EASY_FAT, 0.7f, P::AmpShape, 0.6f, 0.6f, {} },
        { P::EASY_MOD, 1.0f, P::Env3StartLevel, 0.5f, 0.5f, {} }, // dead zone
        { P::EASY_MOD, 0.0f, P::Env3StartLevel, 0.9f, 0.5f, {} },
        { P::EASY_MOD, 1.0f, P::Mod1Depth, 0.8f, 0.9f, {} },
        { P::EASY_EMPH, 1.0f, P::MixOsc1, 1.0f, 0.7f, {} },
        { P::EASY_EMPH, 1.0f, P::LpfReso, 0.0f, 1.0f, {} },
    };
    for (const Case& c : cases) {
        qkStreamInfo stream;
        P part(nullptr, &stream);
        for (const auto& [row, value] : c.also)
            part.setParameter(row, value);
        part.setParameter(c.row, c.v);
        part.setParameter(c.macro, c.m);
        EXPECT_NEAR(part.effectiveValue(c.row), c.expected, 1e-5f) << "macro " << c.macro << " row " << c.row;
        EXPECT_FLOAT_EQ(part.getParameter(c.row), c.v) << "the stored value stays";
    }
}

TEST(AnaloguePoly, ContourAndToneDriveTheCutoffToItsEnds)
{
    qkStreamInfo stream;
    P part(nullptr, &stream);
    const float low = std::log(2.0f * 3.14159265f * 10.0f / 44100.0f);
    for (float cutoff : { 0.0f, 0.3f, 1.0f }) {
        part.setParameter(P::LpfCutoff, cutoff);
        part.setParameter(P::EASY_TONE, 0.0f);
        EXPECT_NEAR(part.values().cutoff, low, 1e-4f);
        part.setParameter(P::EASY_TONE, 1.0f);
        EXPECT_NEAR(part.values().cutoff, low + P::LN_2000, 1e-4f);
    }
    // The contour offset moves the cutoff with the sustain of envelope 1.
    part.setParameter(P::EASY_TONE, 0.5f);
    part.setParameter(P::LpfCutoff, 0.6f);
    part.setParameter(P::LpfEnv, 0.8f);
    part.setParameter(P::Env1Sus, 0.5f);
    part.setParameter(P::EASY_CONTOUR, 1.0f); // LpfEnv → 1.0, offset 0.2
    EXPECT_NEAR(part.effectiveValue(P::LpfCutoff), 0.5f, 1e-5f);
    part.setParameter(P::Env1Sus, 1.0f);
    EXPECT_NEAR(part.effectiveValue(P::LpfCutoff), 0.4f, 1e-5f) << "a sustain change re-derives the cutoff";
}

TEST(AnaloguePoly, RangesSwitchTheFineTuneAndItsDisplay)
{
    std::vector<std::pair<int, int>> seen; // outlives the part, which still notifies as it goes
    qkStreamInfo stream;
    P part(nullptr, &stream);
    part.setObserver(new Notices(&seen));
    const float middleC = std::log(261.62558f / 44100.0f);

    EXPECT_EQ(unitsOf(part, P::Osc1Fine, 0.5f), "");
    part.setParameter(P::Osc1Range, 0.0f); // "Wide"
    EXPECT_EQ(unitsOf(part, P::Osc1Fine, 0.5f), "semi");
    P other(nullptr, &stream);
    EXPECT_EQ(unitsOf(other, P::Osc1Fine, 0.5f), "") << "each instance answers its own type";
    EXPECT_EQ(unitsOf(part, P::Osc1Fine, 0.5f), "semi");
    EXPECT_FLOAT_EQ(part.getParameterInfo(P::Osc1Fine)->type->value2float(1.0f), 70.0f);
    part.setParameter(P::Osc1Fine, 1.0f);
    EXPECT_NEAR(part.values().osc1Offset, middleC + 70.0f * P::LN_SEMI, 1e-5f);
    part.setParameter(P::Osc1Range, 1.0f); // 2'
    EXPECT_NEAR(part.values().osc1Offset, 2.0f * P::LN_OCT + middleC + 12.0f * P::LN_SEMI, 1e-5f);

    seen.clear();
    part.setParameter(P::Osc2Range, 0.0f); // "Lo"
    EXPECT_NE(std::find(seen.begin(), seen.end(), std::make_pair(2, static_cast<int>(P::Osc2Fine))), seen.end())
        << "kind 2 for the fine tune's new type";
    EXPECT_EQ(unitsOf(part, P::Osc2Fine, 0.5f), "Hz");
    for (float fine : { 0.0f, 0.5f, 1.0f }) {
        part.setParameter(P::Osc2Fine, fine);
        const float hertz = 19.99f * fine * fine + 0.01f;
        // A phase increment of hertz / sr cycles, whatever key plays.
        EXPECT_NEAR(std::exp(part.values().osc2Offset) * 44100.0f, hertz, hertz * 1e-4f);
    }
    part.setParameter(P::Osc2Range, 0.6f);
    EXPECT_EQ(unitsOf(part, P::Osc2Fine, 0.5f), "");
}

TEST(AnaloguePoly, LfoModesAndRates)
{
    qkStreamInfo stream;
    P part(nullptr, &stream);
    part.setParameter(P::ModLfoMode, 1.0f); // "Drift"
    EXPECT_TRUE(part.lfoClock(0).drift);
    EXPECT_TRUE(part.lfoClock(0).sync);
    EXPECT_EQ(unitsOf(part, P::ModLfoRate, 0.5f), "Hz") << "drift shows hertz";
    part.setParameter(P::ModLfoMode, 0.5f); // "Sync"
    EXPECT_FALSE(part.lfoClock(0).drift);
    int items = 0;
    part.getParameterInfo(P::ModLfoRate)->type->getItemText(items);
    EXPECT_EQ(items, 20);
    part.setParameter(P::ModLfoRate, 10.0f / 19.9f + 1e-4f); // entry 10: one beat
    EXPECT_FLOAT_EQ(part.lfoClock(0).beatLength, 1.0f);
    EXPECT_FLOAT_EQ(part.lfoClock(0).freeIncrement, 0.125f * 0.001f);
    part.setParameter(P::ModLfo2Mode, 0.0f);
    part.setParameter(P::ModLfo2Rate, 1.0f);
    EXPECT_NEAR(part.lfoClock(1).freeIncrement, 2.0f * 20.0f / 44100.0f, 1e-9f);
    EXPECT_EQ(part.lfoClock(1).driftSegment, 20);

    const std::array<float, 20>& beats = P::beatTable();
    EXPECT_FLOAT_EQ(beats[0], 8.0f);
    EXPECT_FLOAT_EQ(beats[9], 4.0f / 3.0f);
    EXPECT_FLOAT_EQ(beats[19], 0.125f);
    // rate(0): e^11.513 = 1e5 a second at the fixed 44100.
    EXPECT_NEAR(-std::log(1.0 - P::rate(0.0f)) * 44100.0, 1e5, 50.0);
    EXPECT_NEAR(-std::log(1.0 - static_cast<double>(P::rate(1.0f))) * 44100.0, 1.0, 0.01);
    EXPECT_NEAR(P::tableExp(1.0f), std::exp(1.0f), 1e-5f);
    EXPECT_NEAR(P::tableExp(50.0f), std::exp(19.99f), std::exp(19.99f) * 1e-5f) << "clamped, inside the table";
    EXPECT_GT(P::tableExp(-50.0f), 0.0f);
}

TEST(AnaloguePoly, AValueEqualToTheStoredOneReDerivesNothing)
{
    std::vector<std::pair<int, int>> seen; // outlives the part, which still notifies as it goes
    qkStreamInfo stream;
    P part(nullptr, &stream);
    part.setObserver(new Notices(&seen));
    part.setParameter(P::MixOsc1, 0.7f);
    EXPECT_GT(seen.size(), 5u) << "a change re-applies the complexity macro and its rows";
    seen.clear();
    part.setParameter(P::MixOsc1, 0.7f);
    EXPECT_EQ(seen.size(), 1u);
    seen.clear();
    part.setParameter(P::LpfEnv, 0.5f);
    EXPECT_EQ(seen.size(), 1u);
    part.setParameter(P::LpfEnv, 0.6f);
    EXPECT_EQ(seen.size(), 3u) << "the first, then LpfEnv and the cutoff";
}

TEST(AnaloguePoly, PolyphonyChangesAreFlagged)
{
    qkStreamInfo stream;
    P part(nullptr, &stream);
    EXPECT_FALSE(part.polyphonyChanged());
    part.setParameter(P::Polyphony, 0.0f);
    EXPECT_EQ(part.values().polyphony, 1);
    EXPECT_TRUE(part.polyphonyChanged());
}

} // namespace
