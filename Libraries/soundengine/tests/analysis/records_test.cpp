// The stored analysis records: what a restore takes and refuses (they come
// back from cache files), serialise then restore, and the overview's points.

#include "soundengine/dsp/analysis/beatanalysis.h"
#include "soundengine/dsp/analysis/pitchanalysis.h"
#include "soundengine/dsp/analysis/waveformoverview.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{

std::vector<char> beatRecord(const std::vector<std::pair<std::int32_t, std::int32_t>>& frames, float tempo)
{
    std::vector<BeatAnalysis::Slice> slices;
    for (const auto& [attack, start] : frames) {
        BeatAnalysis::Slice s;
        s.attackFrame = attack;
        s.startFrame = start;
        slices.push_back(s);
    }
    slices.back().peak = tempo;
    std::vector<char> bytes(slices.size() * sizeof(BeatAnalysis::Slice));
    std::memcpy(bytes.data(), slices.data(), bytes.size());
    return bytes;
}

TEST(AnalysisRecords, BeatRestoreTakesOnlyWholeOrderedSlicesInsideTheSample)
{
    const std::vector<char> good = beatRecord({ { 0, 0 }, { 22050, 22000 }, { 44100, 44100 } }, 120.0f);
    std::vector<char> unordered
        = beatRecord({ { 0, 0 }, { 30000, 30000 }, { 20000, 20000 }, { 44100, 44100 } }, 120.0f);
    const std::vector<char> outside = beatRecord({ { 0, 0 }, { 50000, 50000 }, { 44100, 44100 } }, 120.0f);
    const std::vector<char> negative = beatRecord({ { 0, 0 }, { -5, -5 }, { 44100, 44100 } }, 120.0f);
    const std::vector<char> slow = beatRecord({ { 0, 0 }, { 22050, 22050 }, { 44100, 44100 } }, 10.0f);
    const std::vector<char> nan = beatRecord({ { 0, 0 }, { 22050, 22050 }, { 44100, 44100 } }, std::nanf(""));
    const std::vector<char> lonely = beatRecord({ { 44100, 44100 } }, 120.0f);
    const struct {
        const char* what;
        std::vector<char> bytes;
        int length;
        bool ok;
    } cases[] = {
        { "two slices and the terminal record", good, 180, true },
        { "130 bytes", good, 130, false },
        { "12 bytes", good, 12, false },
        { "only a terminal record", lonely, 60, false },
        { "slices out of order", unordered, 240, false },
        { "a slice beyond the sample", outside, 180, false },
        { "a negative frame", negative, 180, false },
        { "a tempo of 10 BPM", slow, 180, false },
        { "a tempo that is not a number", nan, 180, false },
    };
    for (const auto& c : cases) {
        const BeatAnalysis restored(c.bytes.data(), c.length, false, 44100);
        EXPECT_EQ(restored.ok(), c.ok) << c.what;
    }
    const BeatAnalysis restored(good.data(), 180, true, 44100);
    int count = 0;
    const BeatAnalysis::Slice* slices = restored.getSlices(count);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(slices[1].startFrame, 22000);
    EXPECT_EQ(restored.tempo(), 120.0f);
    std::int32_t kind = 0;
    int length = 0;
    const char* stored = restored.serialize(kind, length);
    EXPECT_EQ(kind, 0x42337461);
    ASSERT_EQ(length, 180);
    EXPECT_EQ(std::memcmp(stored, good.data(), 180), 0);
}

TEST(AnalysisRecords, PitchRestoreTakesExactlyItsSampleLength)
{
    // 1024 frames: points 0..4 and the copy, 8 · (1024/256 + 2) = 48 bytes.
    std::vector<PitchAnalysis::Point> points(6, { 100.0f, 0.9f });
    std::vector<char> bytes(points.size() * 8);
    std::memcpy(bytes.data(), points.data(), bytes.size());
    const struct {
        int length;
        int frames;
        bool ok;
    } cases[] = { { 48, 1024, true }, { 47, 1024, false }, { 48, 1280, false }, { 40, 1023, true }, { 48, 1279, true },
        { 12, 1024, false }, { 48, -1, false } };
    for (const auto& c : cases)
        EXPECT_EQ(PitchAnalysis(bytes.data(), c.length, false, c.frames).ok(), c.ok) << c.length << " " << c.frames;
    EXPECT_EQ(PitchAnalysis::storedLength(1024), 48);

    const PitchAnalysis swapped(bytes.data(), 48, true, 1024);
    ASSERT_TRUE(swapped.ok());
    float expected = 100.0f;
    std::uint32_t word = 0;
    std::memcpy(&word, &expected, 4);
    word = __builtin_bswap32(word);
    std::memcpy(&expected, &word, 4);
    EXPECT_EQ(std::memcmp(&swapped.points()[0].period, &expected, 4), 0);
}

TEST(AnalysisRecords, PitchPointsJumpAndInterpolate)
{
    // Point 1 jumps (its correlation's sign set): the period holds until point 2.
    std::vector<PitchAnalysis::Point> points { { 100.0f, 0.9f }, { 200.0f, -0.8f }, { 400.0f, 0.7f },
        { 400.0f, 0.7f } };
    std::vector<char> bytes(points.size() * 8);
    std::memcpy(bytes.data(), points.data(), bytes.size());
    const PitchAnalysis pitch(bytes.data(), 32, false, 512);
    ASSERT_TRUE(pitch.ok());
    EXPECT_EQ(pitch.count(), 3);
    EXPECT_FLOAT_EQ(pitch.periodAt(128.0), 150.0f);
    EXPECT_FLOAT_EQ(pitch.periodAt(384.0), 200.0f);
    EXPECT_FLOAT_EQ(pitch.correlationAt(300.0), 0.8f);
    EXPECT_FLOAT_EQ(pitch.periodAt(-50.0), 100.0f);
    EXPECT_FLOAT_EQ(pitch.periodAt(1e9), 400.0f);
    EXPECT_FLOAT_EQ(pitch.correlationAt(1e9), 0.9f);
}

TEST(AnalysisRecords, OverviewPointsGainAndColumns)
{
    std::vector<float> mono(1000, 0.0f);
    for (std::size_t i = 0; i < mono.size(); ++i)
        mono[i] = i % 2 ? 0.25f : -0.25f;
    const WaveformOverview overview(mono.data(), 32, 1, 1000);
    EXPECT_EQ(overview.pointCount(), 25);
    EXPECT_FLOAT_EQ(overview.gain(), 2.0f);
    // A full-peak point is stored at half scale.
    EXPECT_EQ(overview.points()[3].maximum, static_cast<std::int16_t>(static_cast<std::int16_t>(0.25f * 32767) * 2));
    std::vector<float> stereo(2000, 0.1f);
    EXPECT_EQ(WaveformOverview(stereo.data(), 32, 2, 1000).pointCount(), 25);
    std::int32_t kind = 0;
    int length = -1;
    EXPECT_EQ(overview.serialize(kind, length), nullptr);
    EXPECT_EQ(kind, 0x57664f76);
    EXPECT_EQ(length, 0);
}

TEST(AnalysisRecords, OverviewRendersFromPointsOrFromTheData)
{
    // Silence, then ±0.6, and one full-scale value at the end (gain 1).
    std::vector<float> mono(4000, 0.0f);
    for (std::size_t i = 2000; i < 3960; ++i)
        mono[i] = i % 2 ? 0.6f : -0.6f;
    mono[3999] = 1.0f;
    const WaveformOverview overview(mono.data(), 32, 1, 4000);
    ASSERT_EQ(overview.pointCount(), 100);
    EXPECT_FLOAT_EQ(overview.gain(), 1.0f);
    // Height 2 and scale 1: a full-scale value is one display unit.
    std::vector<WaveformOverview::MinMax> columns(10);
    overview.render(0.0f, 1.0f, 1.0f, 2, 10, columns.data());
    EXPECT_EQ(columns[0].minimum, 0);
    EXPECT_EQ(columns[0].maximum, 0);
    EXPECT_EQ(columns[3].maximum, 0);
    EXPECT_EQ(columns[6].minimum, -1);
    EXPECT_EQ(columns[6].maximum, 1);
    // Zoomed in below one point per column: from the data, the same picture.
    overview.render(0.6f, 0.05f, 1.0f, 2, 10, columns.data());
    EXPECT_EQ(columns[5].minimum, -1);
    EXPECT_EQ(columns[5].maximum, 1);
    overview.render(0.1f, 0.05f, 1.0f, 2, 10, columns.data());
    EXPECT_EQ(columns[5].minimum, 0);
    EXPECT_EQ(columns[5].maximum, 0);
    // A start beyond the end is clamped, not read past the data.
    overview.render(5.0f, 1.0f, 1.0f, 2, 10, columns.data());
    overview.render(0.99f, 0.005f, 1.0f, 2, 10, columns.data());

    // 16-bit data and an empty sample.
    std::vector<std::int16_t> quiet(400, 0);
    quiet[10] = 8192;
    const WaveformOverview sixteen(quiet.data(), 16, 1, 400);
    EXPECT_FLOAT_EQ(sixteen.gain(), 2.0f);
    EXPECT_EQ(sixteen.points()[0].maximum, 16384);
    const WaveformOverview empty(nullptr, 32, 1, 0);
    EXPECT_EQ(empty.pointCount(), 0);
    EXPECT_NEAR(empty.gain(), 1.0f / std::sqrt(0.001f), 1e-3);
    columns[0] = { 7, 7 };
    empty.render(0.0f, 1.0f, 1.0f, 2, 10, columns.data());
    EXPECT_EQ(columns[0].minimum, 7);
}

} // namespace
