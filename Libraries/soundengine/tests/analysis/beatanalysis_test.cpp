// The beat analysis: its geometry and tempo rules as tables, then click
// tracks at three rates (tempo and slice positions) and bad input.

#include "analysissignals.h"

#include "soundengine/dsp/analysis/beatanalysis.h"
#include "soundengine/dsp/analysis/transientdetector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace
{

TEST(BeatAnalysis, BlockSizesAndTheTempoFit)
{
    const struct {
        float rate;
        int block;
    } blocks[] = { { 22050.0f, 64 }, { 44100.0f, 128 }, { 48000.0f, 128 }, { 88200.0f, 256 }, { 96000.0f, 256 },
        { 192000.0f, 512 } };
    for (const auto& b : blocks)
        EXPECT_EQ(BeatAnalysis::blockSizeFor(b.rate), b.block) << b.rate;

    // One bar of the sample's length: 4 s at 44.1 kHz is 60 BPM; 1 s folds 240 to 120.
    EXPECT_FLOAT_EQ(BeatAnalysis::lengthTempoFor(44100.0f, 176400), 60.0f);
    EXPECT_FLOAT_EQ(BeatAnalysis::lengthTempoFor(44100.0f, 44100), 120.0f);
    EXPECT_FLOAT_EQ(BeatAnalysis::lengthTempoFor(44100.0f, 44100 * 16), 60.0f);

    const struct {
        float found;
        float length;
        float fitted;
    } fits[] = {
        { 120.05f, 60.0f, 120.0f }, // 2L
        { 97.0f, 60.0f, 60.0f }, // none within 0.1: L
        { 60.08f, 60.0f, 60.0f }, // L first
        { 30.0f, 60.0f, 30.0f }, // L/2
        { 240.0f, 60.0f, 240.0f }, // 4L
        { 15.0f, 60.0f, 15.0f }, // L/4
        { 180.0f, 60.0f, 180.0f }, // 3L
        { 20.0f, 60.0f, 20.0f }, // L/3
        { 0.0f, 96.0f, 96.0f }, // no tempo: L
    };
    for (const auto& f : fits)
        EXPECT_FLOAT_EQ(BeatAnalysis::fitTempoToLengthTempo(f.found, f.length), f.fitted) << f.found;
}

TEST(BeatAnalysis, ShortSamplesGetOneSliceAndAGuessedTempo)
{
    std::vector<float> x(20 * 128 - 1, 0.1f);
    const BeatAnalysis plain(x.data(), static_cast<int>(x.size()), 44100.0f);
    int count = 0;
    plain.getSlices(count);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(plain.blockCount(), 0);
    EXPECT_FLOAT_EQ(plain.tempo(), 120.0f);
    BeatAnalysis::SampleFacts facts;
    facts.frames = static_cast<int>(x.size());
    EXPECT_FLOAT_EQ(BeatAnalysis(x.data(), facts, true).tempo(), 120.0f);

    // 2 s: the beat halves from 2 s to 0.5 s.
    std::vector<float> two(88200, 0.0f);
    const BeatAnalysis guessed(two.data(), 88200, 44100.0f);
    EXPECT_FLOAT_EQ(guessed.tempo(), 120.0f);
    std::vector<float> odd(static_cast<std::size_t>(44100 * 1.2), 0.0f);
    const float tempo = BeatAnalysis(odd.data(), static_cast<int>(odd.size()), 44100.0f).tempo();
    EXPECT_GE(tempo, 80.0f);
    EXPECT_LT(tempo, 160.0f);
}

struct ClickCase {
    double bpm;
    double rate;
};

class BeatAnalysisClicks : public ::testing::TestWithParam<ClickCase>
{
};

TEST_P(BeatAnalysisClicks, FindTheTempoAndSliceOnTheClicks)
{
    const ClickCase c = GetParam();
    std::vector<int> onsets;
    // Four bars.
    const double seconds = 16.0 * 60.0 / c.bpm;
    const std::vector<float> x = analysistest::clickTrack(c.bpm, c.rate, seconds, &onsets);
    BeatAnalysis::SampleFacts facts;
    facts.frames = static_cast<int>(x.size());
    facts.sampleRate = static_cast<float>(c.rate);
    const BeatAnalysis analysis(x.data(), facts, false);
    ASSERT_TRUE(analysis.ok());
    EXPECT_NEAR(analysis.tempo(), c.bpm, 0.1);
    EXPECT_EQ(analysis.blockSize(), BeatAnalysis::blockSizeFor(static_cast<float>(c.rate)));
    int count = 0;
    const BeatAnalysis::Slice* slices = analysis.getSlices(count);
    ASSERT_GE(count, 8);
    const double tolerance = 0.005 * c.rate;
    for (int i = 1; i < count; ++i) {
        double nearest = 1e9;
        for (const int onset : onsets)
            nearest = std::min(nearest, std::fabs(static_cast<double>(slices[i].attackFrame - onset)));
        EXPECT_LE(nearest, tolerance) << "slice " << i << " at " << slices[i].attackFrame;
    }
    // Serialise, restore: the same slices and tempo.
    std::int32_t kind = 0;
    int length = 0;
    const char* bytes = analysis.serialize(kind, length);
    EXPECT_EQ(length, (count + 1) * 60);
    const BeatAnalysis restored(bytes, length, false, facts.frames);
    ASSERT_TRUE(restored.ok());
    EXPECT_EQ(restored.tempo(), analysis.tempo());
    int restoredCount = 0;
    const BeatAnalysis::Slice* again = restored.getSlices(restoredCount);
    ASSERT_EQ(restoredCount, count);
    EXPECT_EQ(std::memcmp(again, slices, static_cast<std::size_t>(length)), 0);
}

INSTANTIATE_TEST_SUITE_P(Rates, BeatAnalysisClicks,
    ::testing::Values(ClickCase { 120.0, 44100.0 }, ClickCase { 97.0, 44100.0 }, ClickCase { 120.0, 48000.0 },
        ClickCase { 97.0, 48000.0 }, ClickCase { 120.0, 96000.0 }, ClickCase { 97.0, 96000.0 }));

TEST(BeatAnalysis, BadInputGivesNoTempo)
{
    std::vector<float> x = analysistest::clickTrack(120.0, 44100.0, 8.0);
    BeatAnalysis::SampleFacts facts;
    facts.frames = static_cast<int>(x.size());
    facts.sampleRate = 352800.0f;
    EXPECT_FALSE(BeatAnalysis(x.data(), facts, false).ok());

    x[1000] = std::nanf("");
    facts.sampleRate = 44100.0f;
    const BeatAnalysis withNan(x.data(), facts, false);
    EXPECT_FALSE(withNan.ok());
    EXPECT_FALSE(std::isnan(withNan.tempo()));

    facts.frames = 0;
    const BeatAnalysis empty(nullptr, facts, false);
    int count = -1;
    empty.getSlices(count);
    EXPECT_EQ(count, 1);
    EXPECT_FALSE(std::isnan(empty.tempo()));
}

// Kick, snare and hats of one drum-machine bar, twice: the classes and the
// drum candidates land on them.
TEST(BeatAnalysis, ClassesKickSnareAndHats)
{
    const double rate = 44100.0;
    const double beat = 0.5 * rate;
    std::vector<float> x(static_cast<std::size_t>(8 * beat) + 4410, 0.0f);
    unsigned noise = 12345;
    const auto white = [&noise] {
        noise = noise * 1664525u + 1013904223u;
        return static_cast<float>(noise >> 8) / 8388608.0f - 1.0f;
    };
    enum Hit { KickHit, SnareHit, HatHit };
    const auto hit = [&](std::size_t at, Hit kind) {
        float previous = 0.0f;
        for (std::size_t i = 0; i < static_cast<std::size_t>(0.2 * rate) && at + i < x.size(); ++i) {
            const double t = static_cast<double>(i) / rate;
            float v = 0.0f;
            if (kind == KickHit)
                v = static_cast<float>(0.9 * std::exp(-t / 0.08) * std::sin(2.0 * M_PI * 55.0 * t));
            else if (kind == SnareHit)
                v = static_cast<float>(0.6 * std::exp(-t / 0.05) * std::sin(2.0 * M_PI * 900.0 * t + white()));
            else {
                const float n = white();
                v = static_cast<float>(0.4 * std::exp(-t / 0.01)) * (n - previous);
                previous = n;
            }
            x[at + i] += v;
        }
    };
    for (int n = 0; n < 16; ++n) {
        const auto at = static_cast<std::size_t>(n * beat / 2);
        hit(at, n % 4 == 0 ? KickHit : (n % 4 == 2 ? SnareHit : HatHit));
    }
    BeatAnalysis::SampleFacts facts;
    facts.frames = static_cast<int>(x.size());
    const BeatAnalysis analysis(x.data(), facts, false);
    int count = 0;
    const BeatAnalysis::Slice* slices = analysis.getSlices(count);
    ASSERT_EQ(count, 16);
    const auto kindOf = [&](int slice) {
        const int n = static_cast<int>(std::lround(slices[slice].attackFrame / (beat / 2)));
        return n % 4 == 0 ? KickHit : (n % 4 == 2 ? SnareHit : HatHit);
    };
    EXPECT_EQ(kindOf(analysis.candidate(BeatAnalysis::Kick)), KickHit);
    EXPECT_EQ(kindOf(analysis.candidate(BeatAnalysis::Snare)), SnareHit);
    EXPECT_EQ(kindOf(analysis.candidate(BeatAnalysis::ClosedHat)), HatHit);
    for (int i = 1; i < count; ++i) {
        if (kindOf(i) == KickHit) {
            EXPECT_TRUE(slices[i].flags & BeatAnalysis::Low) << i;
        }
        if (kindOf(i) == HatHit) {
            EXPECT_TRUE(slices[i].flags & BeatAnalysis::High) << i;
        }
        EXPECT_GE(slices[i].voice, 0);
        EXPECT_LT(slices[i].voice, BeatAnalysis::kVoices);
    }
    EXPECT_EQ(analysis.voices()[BeatAnalysis::Kick], analysis.candidate(BeatAnalysis::Kick));
}

TEST(BeatAnalysis, SlicesFromTheSampleMarkers)
{
    std::vector<float> x = analysistest::clickTrack(120.0, 44100.0, 2.0);
    // Markers at 0, 0.5 s, 0.52 s (closer than 50 ms: skipped), 1 s, one beyond the data, and the total.
    const BeatAnalysis::Marker markers[]
        = { { 0, 0.0f }, { 22050, 1.0f }, { 22932, 1.04f }, { 44100, 2.0f }, { 200000, 9.0f }, { 88200, 4.0f } };
    BeatAnalysis::SampleFacts facts;
    facts.frames = 88200;
    facts.markers = markers;
    facts.markerCount = 5;
    const BeatAnalysis analysis(x.data(), facts, false);
    int count = 0;
    const BeatAnalysis::Slice* slices = analysis.getSlices(count);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(slices[0].beat, 0.0f);
    EXPECT_EQ(slices[1].attackFrame, 22050);
    EXPECT_EQ(slices[1].beat, 1.0f);
    EXPECT_EQ(slices[2].attackFrame, 44100);
    EXPECT_EQ(slices[3].beat, 4.0f);
    EXPECT_EQ(slices[3].attackFrame, 88200);
}

TEST(BeatAnalysis, DiagnosticTable)
{
    const std::vector<float> x = analysistest::clickTrack(120.0, 44100.0, 2.0);
    std::FILE* file = std::tmpfile();
    ASSERT_TRUE(file);
    const BeatAnalysis analysis(x.data(), static_cast<int>(x.size()), 44100.0f, BeatAnalysis::Slicer::Automatic, file);
    std::rewind(file);
    std::string text;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
        text.append(buffer, n);
    std::fclose(file);
    EXPECT_EQ(text.rfind("63,125,250,500,1k,2k,4k,8k,16k,Env,Att\n", 0), 0u);
    EXPECT_NE(text.find("\n\n63,125,250,500,1k,2k,4k,8k,16k,Peak,Pos,Slice\n"), std::string::npos);
    EXPECT_NE(text.find(",88200,Total\n\n\n"), std::string::npos);
    // One line per block and per slice.
    const auto lines = static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    int count = 0;
    analysis.getSlices(count);
    EXPECT_EQ(lines, 1 + analysis.blockCount() + 3 + count + 3);
}

TEST(BeatAnalysis, DownmixAndTail)
{
    const float stereo[] = { 0.25f, 0.5f, -1.0f, 0.5f };
    const std::vector<float> mono = BeatAnalysis::downmixToMonoFloat(stereo, 32, 2, 2);
    EXPECT_EQ(mono, (std::vector<float> { 0.75f, -0.5f }));
    const std::int16_t ints[] = { 16384, 16384, -32768, 0 };
    EXPECT_EQ(BeatAnalysis::downmixToMonoFloat(ints, 16, 2, 2), (std::vector<float> { 1.0f, -1.0f }));
    EXPECT_EQ(BeatAnalysis::downmixToMonoFloat(ints, 16, 0, 2), (std::vector<float> { 0.0f, 0.0f }));

    const std::vector<float> tone = analysistest::sine(100.0, 44100.0, 1.0);
    int end = 1000;
    EXPECT_EQ(BeatAnalysis::niceTail(tone.data(), 44100, 44100.0f, 0, end, 400), 0.0f);
    EXPECT_EQ(end, 1000);
    end = 30000;
    const float rate = BeatAnalysis::niceTail(tone.data(), 44100, 44100.0f, 0, end, 400);
    EXPECT_GT(rate, 0.0f);
    EXPECT_LE(end, 30000);
}

} // namespace
// Four-bar click loops are read at their own tempo, with and without the
// fit to the loop's length: the detector's half-time reading of a fast loop
// (a hit half-way between each of its beats, as hard as those on them) is
// doubled, and a slow loop keeps its tempo.
TEST(BeatAnalysis, AFourBarLoopIsReadAtItsOwnTempo)
{
    for (const double bpm : { 128.0, 126.0, 140.0, 160.0, 90.0, 70.0 }) {
        for (const double rate : { 44100.0, 48000.0 }) {
            const std::vector<float> x = analysistest::clickTrack(bpm, rate, 16.0 * 60.0 / bpm, nullptr);
            BeatAnalysis::SampleFacts facts;
            facts.frames = static_cast<int>(x.size());
            facts.sampleRate = static_cast<float>(rate);
            for (const bool fit : { false, true }) {
                const BeatAnalysis analysis(x.data(), facts, fit);
                EXPECT_NEAR(analysis.tempo(), bpm, 0.1) << bpm << " BPM, " << rate << " Hz, fit " << fit;
            }
        }
    }
}
