// The situations a DJ meets first, on short generated clips analysed as the
// library does: the octave of a sparse four on the floor, of downtempo with
// busy hats and of a half-time beat, a fast 3/4, a swung groove and a beat
// under noise get their tempo, a broken kick too, and a rolling offbeat bass
// is not read at two thirds of its tempo; the downbeat holds on a
// worn copy, and the backbeat tells the beat where the kick is broken;
// chords under drums keep their key, noise and drums alone have none; the
// clicks of a crackling record are not taken for the beat.
#include "analysis/analysistestsupport.h"

#include "trackdata/beatgrid/beatgrid.h"
#include "trackdata/loudness/trackdatachunk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>

namespace
{

constexpr int kRate = 44100;
constexpr double kStart = 0.1; // the first downbeat of every clip (seconds)
constexpr double kSeconds = 30.0;

using analysistest::Drum;
using analysistest::DrumPart;

struct Outcome {
    double bpm = -1.0;
    bool gridValid = false;
    double downbeatSeconds = -1.0;
    int key = -2;
};

class SituationsTest : public ::testing::Test
{
protected:
    Outcome analyse(const std::vector<float>& signal)
    {
        const analysistest::RunnerOutput output = m_clips.analyse(signal, kRate, AnalysisPreferences());
        Outcome outcome;
        outcome.bpm = output.bpm;
        const BeatGrid beatGrid(output.grid);
        outcome.gridValid = beatGrid.isValid();
        outcome.downbeatSeconds = beatGrid.getFirstDownbeatPosition() / kRate;
        outcome.key = TrackDataChunk(output.trackData).detectedKey();
        return outcome;
    }

    analysistest::ClipAnalysis m_clips;
};

// Pink noise (Kellet's filter) at `level` RMS.
std::vector<float> pinkNoise(std::size_t frames, float level, unsigned seed)
{
    std::mt19937 random(seed);
    std::normal_distribution<double> white(0.0, 1.0);
    std::vector<float> out(frames);
    double b[7] = {};
    double sum = 0.0;
    for (float& x : out) {
        const double w = white(random);
        b[0] = 0.99886 * b[0] + w * 0.0555179;
        b[1] = 0.99332 * b[1] + w * 0.0750759;
        b[2] = 0.96900 * b[2] + w * 0.1538520;
        b[3] = 0.86650 * b[3] + w * 0.3104856;
        b[4] = 0.55000 * b[4] + w * 0.5329522;
        b[5] = -0.7616 * b[5] - w * 0.0168980;
        x = static_cast<float>(b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + w * 0.5362);
        b[6] = w * 0.115926;
        sum += static_cast<double>(x) * x;
    }
    const double rms = std::sqrt(sum / static_cast<double>(std::max<std::size_t>(1, frames)));
    for (float& x : out)
        x = static_cast<float>(x / rms * level);
    return out;
}

float rmsOf(const std::vector<float>& signal)
{
    double sum = 0.0;
    for (float x : signal)
        sum += static_cast<double>(x) * x;
    return static_cast<float>(std::sqrt(sum / static_cast<double>(std::max<std::size_t>(1, signal.size()))));
}

// Noise at `snrDb` below the signal's level.
void addNoise(std::vector<float>& signal, double snrDb, unsigned seed)
{
    const std::vector<float> noise
        = pinkNoise(signal.size(), rmsOf(signal) * static_cast<float>(std::pow(10.0, -snrDb / 20.0)), seed);
    for (std::size_t i = 0; i < signal.size(); ++i)
        signal[i] += noise[i];
}

// A worn record: the speed wobbling by 0.2 % at 0.55 Hz, hiss at 12 dB SNR
// and a dozen clicks a second.
std::vector<float> worn(const std::vector<float>& signal)
{
    std::vector<float> out(signal.size());
    const double depth = 0.002;
    const double rate = 0.55;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double read = (t + depth / (2.0 * M_PI * rate) * (1.0 - std::cos(2.0 * M_PI * rate * t))) * kRate;
        const auto k = static_cast<std::size_t>(read);
        const double f = read - static_cast<double>(k);
        out[i] = k + 1 < signal.size() ? static_cast<float>(signal[k] * (1.0 - f) + signal[k + 1] * f) : 0.0f;
    }
    std::mt19937 random(11);
    std::uniform_int_distribution<std::size_t> where(0, out.size() - 1);
    const float level = rmsOf(out);
    for (int c = 0; c < static_cast<int>(12 * kSeconds); ++c)
        out[where(random)] += (c % 2 ? 3.0f : -3.0f) * level;
    addNoise(out, 12.0, 12);
    return out;
}

// A crackling record: `perSecond` clicks at random, each of a few samples
// (a tenth of a ms to 1.5 ms) of either sign, most soft, the loudest as loud
// as the music's peak.
std::vector<float> crackling(std::vector<float> signal, double perSecond, unsigned seed)
{
    float peak = 0.0f;
    for (float x : signal)
        peak = std::max(peak, std::abs(x));
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::size_t> where(0, signal.size() - 1);
    std::uniform_int_distribution<int> length(4, 66);
    std::exponential_distribution<float> height(1.0f / 0.3f);
    const auto clicks = static_cast<int>(perSecond * static_cast<double>(signal.size()) / kRate);
    for (int c = 0; c < clicks; ++c) {
        const std::size_t at = where(random);
        const int n = length(random);
        const float h = std::min(1.2f, height(random)) * peak * (c % 2 ? 1.0f : -1.0f);
        for (int i = 0; i < n && at + static_cast<std::size_t>(i) < signal.size(); ++i)
            signal[at + static_cast<std::size_t>(i)]
                += h * std::exp(-3.0f * static_cast<float>(i) / static_cast<float>(n));
    }
    return signal;
}

// Chords of a key (MIDI notes), one a bar of four beats at `bpm`, held.
std::vector<float> chords(double bpm, const std::vector<std::vector<int>>& progression)
{
    std::vector<float> out(static_cast<std::size_t>(kSeconds * kRate), 0.0f);
    const double bar = 240.0 / bpm;
    std::size_t at = static_cast<std::size_t>(kStart * kRate);
    for (int b = 0; at < out.size(); ++b) {
        const std::vector<float> tones
            = analysistest::chord(progression[static_cast<std::size_t>(b) % progression.size()], bar, kRate);
        for (std::size_t i = 0; i < tones.size() && at + i < out.size(); ++i)
            out[at + i] += tones[i];
        at += tones.size();
    }
    return out;
}

std::vector<float> mixed(std::vector<float> a, const std::vector<float>& b, float gainB)
{
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        a[i] += gainB * b[i];
    return a;
}

// How far the first downbeat lies from a bar line of the clip (seconds).
double offBar(double downbeat, double bpm, int beatsPerBar)
{
    const double bar = beatsPerBar * 60.0 / bpm;
    const double r = std::fmod(std::fmod(downbeat - kStart, bar) + bar, bar);
    return std::min(r, bar - r);
}

struct Situation {
    const char* name;
    double bpm;
    int beatsPerBar;
    std::function<std::vector<float>()> make;
    bool downbeatOnTheBar = true;
};

TEST_F(SituationsTest, EachGetsItsTempoAndOctaveAndADownbeatOnTheBar)
{
    const auto drums = [](double bpm, std::vector<DrumPart> parts, int steps = 16) {
        return analysistest::pattern(bpm, kSeconds, kRate, parts, steps, kStart);
    };
    const std::vector<Situation> situations {
        { "four on the floor with a sparse kick", 119.0, 4,
            [&] {
                return drums(119.0, { { Drum::Kick, { 0, 4, 8, 12 }, 0.9f }, { Drum::Snare, { 12 }, 0.12f } });
            } },
        { "downtempo under busy hats", 96.0, 4,
            [&] {
                return drums(96.0,
                    { { Drum::Kick, { 0, 10 }, 0.9f }, { Drum::Snare, { 4, 12 }, 0.6f },
                        { Drum::Hat, { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 }, 0.2f } });
            } },
        { "3/4 at 150", 150.0, 3,
            [&] {
                return drums(150.0,
                    { { Drum::Kick, { 0 }, 0.9f }, { Drum::Snare, { 4, 8 }, 0.45f },
                        { Drum::Hat, { 0, 2, 4, 6, 8, 10 }, 0.2f } },
                    12);
            } },
        { "hip-hop swung 60 % on the eighths", 96.0, 4,
            [&] {
                return drums(96.0,
                    { { Drum::Kick, { 0, 6.4, 10.4 }, 0.9f }, { Drum::Snare, { 4, 12 }, 0.8f },
                        { Drum::Hat, { 0, 2.4, 4, 6.4, 8, 10.4, 12, 14.4 }, 0.25f } });
            } },
        { "half-time dubstep under pink noise", 140.0, 4,
            [&] {
                std::vector<float> s = drums(140.0,
                    { { Drum::Kick, { 0 }, 0.9f }, { Drum::Snare, { 8 }, 0.9f },
                        { Drum::Hat, { 0, 2, 4, 6, 8, 10, 12, 14 }, 0.2f } });
                addNoise(s, 6.0, 7);
                return s;
            } },
        { "a broken electro kick, mostly off the beat", 124.0, 4,
            [&] {
                return drums(124.0,
                    { { Drum::Kick, { 0, 3, 6, 11, 14 }, 0.9f }, { Drum::Snare, { 4, 12 }, 0.6f },
                        { Drum::Hat, { 0, 2, 4, 6, 8, 10, 12, 14 }, 0.15f } });
            } },
        { "a broken kick on the sixteenths around the beat", 122.0, 4,
            [&] {
                return drums(122.0,
                    { { Drum::Kick, { 0, 3, 7, 10, 13 }, 0.9f }, { Drum::Snare, { 4, 12 }, 0.5f },
                        { Drum::Hat, { 0, 2, 4, 6, 8, 10, 12, 14 }, 0.15f } });
            } },
        { "techno with a rolling offbeat bass", 130.0, 4,
            [&] {
                return drums(130.0,
                    { { Drum::Kick, { 0, 4, 8, 12 }, 0.9f }, { Drum::Snare, { 2, 3, 6, 7, 10, 11, 14, 15 }, 0.35f },
                        { Drum::Hat, { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 }, 0.2f } });
            } },
        { "a sparse kick and snare on a crackling record", 90.0, 4,
            [&] {
                return crackling(
                    drums(90.0, { { Drum::Kick, { 0, 10 }, 0.9f }, { Drum::Snare, { 4, 12 }, 0.3f } }), 30.0, 5);
            },
            false },
        { "a one drop on a crackling record", 75.0, 4,
            [&] {
                return crackling(drums(75.0,
                                     { { Drum::Kick, { 8 }, 0.9f }, { Drum::Snare, { 8 }, 0.4f },
                                         { Drum::Hat, { 0, 2, 4, 6, 8, 10, 12, 14 }, 0.15f } }),
                    20.0, 6);
            },
            false },
        { "house on a worn record", 124.0, 4,
            [&] {
                return worn(drums(124.0,
                    { { Drum::Kick, { 0, 4, 8, 12 }, 0.9f }, { Drum::Snare, { 4, 12 }, 0.5f },
                        { Drum::Hat, { 2, 6, 10, 14 }, 0.3f } }));
            } },
    };
    for (const Situation& s : situations) {
        const Outcome o = analyse(s.make());
        EXPECT_TRUE(o.gridValid) << s.name;
        EXPECT_NEAR(o.bpm, s.bpm, 0.5) << s.name;
        if (s.beatsPerBar == 4 && s.downbeatOnTheBar) {
            EXPECT_LE(offBar(o.downbeatSeconds, s.bpm, 4), 0.070) << s.name << ": downbeat " << o.downbeatSeconds;
        }
    }
}

TEST_F(SituationsTest, ChordsUnderDrumsKeepTheirKeyAndNoiseHasNone)
{
    // A minor: Am, F, C, G.
    const std::vector<float> harmony
        = chords(124.0, { { 57, 60, 64 }, { 53, 57, 60 }, { 48, 52, 55 }, { 55, 59, 62 } });
    const std::vector<float> beat = analysistest::pattern(124.0, kSeconds, kRate,
        { { Drum::Kick, { 0, 4, 8, 12 }, 0.9f }, { Drum::Snare, { 4, 12 }, 0.6f },
            { Drum::Hat, { 2, 6, 10, 14 }, 0.3f } },
        16, kStart);
    // A production whose drums bury the chords: sixteenth hats and claps too.
    const std::vector<float> loudBeat = analysistest::pattern(124.0, kSeconds, kRate,
        { { Drum::Kick, { 0, 4, 8, 12 }, 0.9f }, { Drum::Snare, { 4, 12 }, 0.8f },
            { Drum::Hat, { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 }, 0.5f } },
        16, kStart);
    const int alone = analyse(harmony).key;
    ASSERT_GE(alone, 0);
    const struct {
        const char* name;
        std::vector<float> signal;
        bool tonal;
    } cases[] = {
        { "chords under drums", mixed(beat, harmony, 0.3f), true },
        { "chords buried under loud drums", mixed(loudBeat, harmony, 0.03f), true },
        { "chords under drums on a worn record", worn(mixed(beat, harmony, 0.3f)), true },
        { "pink noise", pinkNoise(harmony.size(), 0.2f, 3), false },
        { "a kick and hats alone",
            analysistest::pattern(124.0, kSeconds, kRate,
                { { Drum::Kick, { 0, 4, 8, 12 }, 0.9f },
                    { Drum::Hat, { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 }, 0.5f } },
                16, kStart),
            false },
    };
    for (const auto& c : cases) {
        const int key = analyse(c.signal).key;
        if (c.tonal)
            EXPECT_EQ(key, alone) << c.name;
        else
            EXPECT_LT(key, 0) << c.name;
    }
}

} // namespace
