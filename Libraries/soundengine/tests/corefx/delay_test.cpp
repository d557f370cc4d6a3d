#include "corefxrig.h"

#include "soundengine/framework/zqpartfactory.h"
#include "soundengine/parts/effects/delay.h"

#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <limits>

using corefx::Rig;

namespace
{

// Frames and heights of the left channel's echoes of an impulse (peaks over `floor`).
std::vector<std::pair<std::size_t, float>> peaks(const std::vector<float>& x, float floor)
{
    std::vector<std::pair<std::size_t, float>> found;
    for (std::size_t i = 0; i < x.size(); ++i)
        if (std::fabs(x[i]) > floor)
            found.emplace_back(i, x[i]);
    return found;
}

} // namespace

TEST(Delay, HasItsTableAndTheTwoTimeTypes)
{
    Rig<Delay> rig;
    Delay& d = rig.part;
    EXPECT_EQ(d.getNumParameters(false), 9);
    const char* names[] = { "Mode", "Sync", "Time", "Feedback", "Ratio", "Width", "LowCut", "HighCut", "Mix" };
    for (long i = 0; i < Delay::kParameters; ++i)
        EXPECT_STREQ(d.getParameterInfo(i)->name, names[i]);
    EXPECT_EQ(d.getParameterInfo(Delay::kMode)->flags, 2);
    EXPECT_STREQ(d.getParameterInfo(Delay::kRatio)->description, "Balance of left and right delay times");
    EXPECT_EQ(rig.text(Delay::kTime), "4"); // one beat
    int count = 0;
    EXPECT_EQ(d.getParameterInfo(Delay::kTime)->type->getItemText(count)[16], std::string("8/4"));
    EXPECT_EQ(count, 17);
    rig.set(Delay::kSync, 0.0f);
    EXPECT_EQ(rig.text(Delay::kTime), "500");
    char units[kParameterTextSize] = {};
    d.getParameterInfo(Delay::kTime)->type->units2string(units, d.getParameter(Delay::kTime));
    EXPECT_STREQ(units, "ms");
    rig.set(Delay::kTime, 1.0f);
    EXPECT_EQ(rig.text(Delay::kTime), "4.00");
    d.getParameterInfo(Delay::kTime)->type->units2string(units, 1.0f);
    EXPECT_STREQ(units, "s");

    qkStreamInfo stream;
    EXPECT_NE(ZqPartFactory::builtIn().create("Delay", nullptr, &stream), nullptr);
    EXPECT_EQ(ZqPartFactory::builtIn().partCategory("Delay"), 4);
}

TEST(Delay, MapsTimeRatioFeedbackMixWidthAndTheCuts)
{
    struct Row {
        float sync, time, ratio;
        int left, right; // frames at 44.1 kHz, 120 BPM
    };
    const Row rows[] = {
        { 0.0f, 0.3532f, 0.5f, 22044, 22044 }, // 1 + 3999 v² = 499.88 ms
        { 0.0f, 0.0f, 0.5f, 44, 44 }, // 1 ms
        { 0.0f, 1.0f, 0.5f, 176400, 176400 }, // 4 s
        { 1.0f, 0.3532f, 0.5f, 22050, 22050 }, // "4": one beat
        { 1.0f, 0.0f, 0.5f, 5512, 5512 }, // "16": a quarter beat
        { 1.0f, 0.3532f, 0.0f, 11025, 22050 }, // ratio 0 halves the left
        { 1.0f, 0.3532f, 1.0f, 22050, 11025 }, // ratio 1 halves the right
        { 1.0f, 0.3532f, 0.495f, 22050, 22050 }, // the dead zone
        { 1.0f, 0.3532f, 0.5049f, 22050, 22050 }, { 1.0f, 0.3532f, 0.25f, 16592, 22050 },
        { 1.0f, 1.0f, 0.5f, 176400, 176400 }, // "8/4" at 120 BPM: just the 4 s line
    };
    for (const Row& row : rows) {
        Rig<Delay> rig;
        rig.set(Delay::kSync, row.sync);
        rig.set(Delay::kRatio, row.ratio);
        rig.set(Delay::kTime, row.time);
        EXPECT_NEAR(rig.part.leftOffset(), 2 * row.left, 2) << row.sync << " " << row.time << " " << row.ratio;
        EXPECT_NEAR(rig.part.rightOffset(), 2 * row.right - 1, 2) << row.sync << " " << row.time << " " << row.ratio;
    }

    // "8/4" at 20 BPM (24 s) is halved until it fits the 4 s line.
    Rig<Delay> slow(44100.0f, 20.0);
    slow.set(Delay::kTime, 1.0f);
    EXPECT_EQ(slow.part.leftOffset(), 2 * 132300);
    EXPECT_LE(slow.part.leftOffset(), slow.part.lineFloats());

    Rig<Delay> rig;
    EXPECT_NEAR(rig.part.leftFeedbackTarget(), 0.475f, 1e-6f);
    EXPECT_NEAR(rig.part.rightFeedbackTarget(), 0.475f, 1e-6f);
    EXPECT_NEAR(rig.part.dryTarget(), 0.75f, 1e-6f);
    EXPECT_NEAR(rig.part.wetTarget(), 0.75f, 1e-6f);
    rig.set(Delay::kMix, 0.0f);
    EXPECT_EQ(rig.part.dryTarget(), 1.0f);
    EXPECT_EQ(rig.part.wetTarget(), 0.0f);
    rig.set(Delay::kMix, 1.0f);
    EXPECT_EQ(rig.part.dryTarget(), 0.0f);
    EXPECT_EQ(rig.part.wetTarget(), 1.0f);
    EXPECT_EQ(rig.part.widthTarget(), 0.0f);
    rig.set(Delay::kWidth, 0.0f);
    EXPECT_EQ(rig.part.widthTarget(), 0.5f);
    EXPECT_EQ(rig.part.highCutCoeff(), 1.0f);
    EXPECT_NEAR(rig.part.lowCutCoeff(), ZqEffect::onePoleCoeff(20.0f / 44100.0f), 1e-7f);
    EXPECT_GT(rig.part.lowCutCoeff(), 0.0f);
    rig.set(Delay::kHighCut, 0.5f);
    EXPECT_LT(rig.part.highCutCoeff(), 1.0f);

    // Stereo: the shorter side gets F^(1 - |r - 0.5|).
    rig.set(Delay::kMode, 0.5f);
    rig.set(Delay::kRatio, 0.25f);
    EXPECT_NEAR(rig.part.rightFeedbackTarget(), 0.475f, 1e-6f);
    EXPECT_NEAR(rig.part.leftFeedbackTarget(), std::pow(0.475f, 0.75f), 1e-5f);

    const float before = rig.part.getParameter(Delay::kFeedback);
    rig.set(Delay::kFeedback, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(rig.part.getParameter(Delay::kFeedback), before);
}

TEST(Delay, AnImpulseReturnsAfter499Point9MsAndEachRepeatIsFortySevenAndAHalfPercent)
{
    for (const float rate : { 44100.0f, 48000.0f }) {
        Rig<Delay> rig(rate);
        rig.set(Delay::kSync, 0.0f);
        const auto at = static_cast<std::size_t>(rate / 2.0f);
        std::vector<float> l(static_cast<std::size_t>(rate * 2.2f), 0.0f);
        l[at] = 1.0f;
        std::vector<float> r = l;
        rig.render(l, r);
        const auto found = peaks(l, 0.01f);
        ASSERT_GE(found.size(), 4u) << rate;
        EXPECT_EQ(found[0].first, at);
        const double expected = 0.49988 * rate;
        for (std::size_t k = 1; k < 4; ++k) {
            EXPECT_NEAR(static_cast<double>(found[k].first - found[k - 1].first), expected, 1.0) << rate << " " << k;
            EXPECT_EQ(r[found[k].first], found[k].second);
        }
        EXPECT_NEAR(found[1].second, 0.75f, 0.01f);
        for (std::size_t k = 2; k < 4; ++k)
            EXPECT_NEAR(found[k].second / found[k - 1].second, 0.475f, 0.01f) << rate << " " << k;
    }
}

TEST(Delay, CrossModeSendsALeftOnlyInputToTheRightAndWidthZeroSumsTheTaps)
{
    Rig<Delay> rig;
    rig.set(Delay::kSync, 0.0f);
    rig.set(Delay::kMode, 1.0f); // Cross
    rig.set(Delay::kRatio, 0.0f); // left 250 ms, right 500 ms
    std::vector<float> l(66150, 0.0f), r(66150, 0.0f);
    l[22050] = 1.0f;
    rig.render(l, r);
    const auto right = peaks(r, 0.01f);
    ASSERT_FALSE(right.empty());
    EXPECT_NEAR(static_cast<double>(right[0].first), 22050.0 + 22044.0, 1.0);
    for (std::size_t i = 22051; i < 22050 + 22044 + 2; ++i)
        ASSERT_LT(std::fabs(l[i]), 1e-4f) << i;

    Rig<Delay> narrow;
    narrow.set(Delay::kSync, 0.0f);
    narrow.set(Delay::kMode, 0.5f); // Stereo
    narrow.set(Delay::kWidth, 0.0f);
    std::vector<float> nl(66150, 0.0f), nr(66150, 0.0f);
    nl[22050] = 1.0f; // once the line's input has faded in
    narrow.render(nl, nr);
    const std::size_t echo = 22050 + 22044;
    EXPECT_NEAR(nl[echo], 0.375f, 0.01f);
    EXPECT_FLOAT_EQ(nl[echo], nr[echo]);
}

TEST(Delay, ATimeChangeCrossfadesAndTheTailEndsInSilence)
{
    Rig<Delay> rig;
    rig.set(Delay::kSync, 0.0f);
    std::vector<float> l = corefx::sine(4410, 440.0, 0.5, 44100.0), r = l;
    rig.render(l, r);
    rig.set(Delay::kTime, 0.2f);
    std::vector<float> g = corefx::sine(8820, 440.0, 0.5, 44100.0), gr = g;
    rig.render(g, gr);
    for (float s : g)
        ASSERT_LT(std::fabs(s), 2.0f);
    // Silent input: the echoes ring out over the hold (the line's length in
    // floats, counted in frames: 8 s), then the part reports silence and leaves the buffers.
    rig.set(Delay::kFeedback, 0.0f);
    std::vector<float> quiet(44100 * 9, 0.0f), quietR = quiet;
    long flags = rig.render(quiet, quietR, ZqEffect::kInputSilent);
    EXPECT_NE(flags & ZqEffect::kOutputSilent, 0);
    std::vector<float> marked(512, 3.0f), marked2 = marked;
    float* io[2] = { marked.data(), marked2.data() };
    flags = ZqEffect::kInputSilent;
    rig.part.render(io, io, 512, flags, 0);
    EXPECT_NE(flags & ZqEffect::kOutputSilent, 0);
    EXPECT_EQ(marked[0], 3.0f);
}

TEST(Delay, RenderAllocatesLocksAndLogsNothing)
{
    Rig<Delay> rig;
    std::vector<float> l = corefx::sine(corefx::kBlock, 440.0, 0.5, 44100.0), r = l;
    ulvo::RealtimeScope::Counts counts;
    {
        ulvo::RealtimeScope scope;
        for (int i = 0; i < 100; ++i) {
            float* io[2] = { l.data(), r.data() };
            long flags = 0;
            rig.part.render(io, io, corefx::kBlock, flags, 0);
        }
        counts = scope.counts();
    }
    EXPECT_TRUE(counts.clean());
}

TEST(Delay, TheLineInputFadesInAfterAReset)
{
    Rig<Delay> rig;
    rig.set(Delay::kSync, 0.0f);
    rig.set(Delay::kMix, 1.0f);
    rig.part.reset(&rig.stream);
    std::vector<float> l(22044 * 2 + 100, 0.0f), r = l;
    l[0] = 1.0f;
    l[22044 + 10] = 1.0f;
    rig.render(l, r);
    // The first sample after the reset reaches the line at a fraction of the full level.
    EXPECT_LT(std::fabs(l[22044]), 0.01f);
    // Mono feeds the line with (L + R) / 2: a left-only impulse returns at half height once faded in.
    EXPECT_NEAR(l[2 * 22044 + 10], 0.5f, 0.01f);
}
