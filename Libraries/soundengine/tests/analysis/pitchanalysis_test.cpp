// Pitch analysis: sines at four rates, silence, a jump, the point count and
// the stored form, bad input.

#include "analysissignals.h"

#include "soundengine/dsp/analysis/pitchanalysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{

TEST(PitchAnalysis, SinePeriodAtEachRate)
{
    for (const double rate : { 8000.0, 44100.0, 48000.0, 96000.0 }) {
        const std::vector<float> x = analysistest::sine(220.0, rate, 1.0);
        const PitchAnalysis pitch(x.data(), static_cast<int>(x.size()), static_cast<float>(rate));
        ASSERT_TRUE(pitch.ok());
        const double expected = rate / 220.0;
        for (const double at : { 0.25, 0.5, 0.7 }) {
            EXPECT_NEAR(pitch.periodAt(at * rate), expected, 0.01 * expected) << rate << " at " << at;
            EXPECT_GT(pitch.correlationAt(at * rate), 0.8f) << rate;
        }
    }
}

TEST(PitchAnalysis, PointCountSilenceAndJumps)
{
    std::vector<float> short1024(1024, 0.0f);
    const PitchAnalysis tiny(short1024.data(), 1024, 44100.0f);
    EXPECT_EQ(tiny.count(), 5);
    std::int32_t kind = 0;
    int length = 0;
    tiny.serialize(kind, length);
    EXPECT_EQ(kind, 0x50697441);
    EXPECT_EQ(length, 48);

    // A tone, silence, then the tone an octave up.
    std::vector<float> x = analysistest::sine(200.0, 44100.0, 0.5);
    const std::size_t silenceStart = x.size();
    x.resize(x.size() + 22050, 0.0f);
    const std::vector<float> high = analysistest::sine(400.0, 44100.0, 0.5);
    x.insert(x.end(), high.begin(), high.end());
    const PitchAnalysis pitch(x.data(), static_cast<int>(x.size()), 44100.0f);
    ASSERT_TRUE(pitch.ok());
    const int silentPoint = static_cast<int>(silenceStart / 256) + 20;
    EXPECT_EQ(pitch.points()[silentPoint].correlation, 0.0f);
    EXPECT_EQ(pitch.points()[silentPoint].period, pitch.points()[silentPoint - 1].period);
    // The first point of the octave: its predecessor carries the jump mark.
    int jumps = 0;
    for (int i = 0; i < pitch.count(); ++i)
        jumps += std::signbit(pitch.points()[i].correlation) ? 1 : 0;
    EXPECT_GE(jumps, 1);
    EXPECT_NEAR(pitch.periodAt(static_cast<double>(x.size()) - 10000.0), 110.25, 1.5);
    // The last point repeats the one before it.
    EXPECT_EQ(pitch.points()[pitch.count()].period, pitch.points()[pitch.count() - 1].period);

    // Serialise, restore: the same table.
    const char* bytes = pitch.serialize(kind, length);
    const PitchAnalysis restored(bytes, length, false, static_cast<int>(x.size()));
    ASSERT_TRUE(restored.ok());
    EXPECT_EQ(std::memcmp(restored.points(), pitch.points(), static_cast<std::size_t>(length)), 0);
    EXPECT_FALSE(PitchAnalysis(bytes, length - 1, false, static_cast<int>(x.size())).ok());
}

TEST(PitchAnalysis, CoreWindowAndBadInput)
{
    float w[5];
    PitchAnalysisCore::hanningWindow(w, 5);
    EXPECT_NEAR(w[0], 0.25f, 1e-6f);
    EXPECT_NEAR(w[2], 1.0f, 1e-6f);
    PitchAnalysisCore core;
    core.init(85, 75);
    std::vector<float> x = analysistest::sine(1000.0, 7350.0, 0.1);
    float correlation = -1.0f;
    EXPECT_EQ(core.bestPitchPeriod(x.data(), 10, 10, &correlation), 10.0f);
    EXPECT_EQ(correlation, 0.0f);
    EXPECT_NEAR(core.bestPitchPeriod(x.data(), 3, 75, &correlation), 7.35f, 0.1f);

    std::vector<float> broken = analysistest::sine(220.0, 44100.0, 0.5);
    for (std::size_t i = 5000; i < 9000; ++i)
        broken[i] = std::nanf("");
    const PitchAnalysis pitch(broken.data(), static_cast<int>(broken.size()), 44100.0f);
    ASSERT_TRUE(pitch.ok());
    for (int i = 0; i <= pitch.count(); ++i)
        ASSERT_TRUE(std::isfinite(pitch.points()[i].period)) << i;
    EXPECT_FALSE(PitchAnalysis(nullptr, 100, 44100.0f).ok());
    const PitchAnalysis empty(nullptr, 0, 44100.0f);
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(empty.count(), 1);
    EXPECT_EQ(empty.periodAt(0.0), 450.0f);
}

} // namespace
