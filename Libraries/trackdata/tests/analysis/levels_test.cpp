// The level of a track is no evidence of its beat: drum loops from full
// scale down to 36 dB below it, written as 16-bit files and analysed as the
// library does, read the same tempo, downbeat and beat line at every level,
// and what has no beat (silence, dither) still has none however quiet the
// track around it.
#include "analysis/analysistestsupport.h"

#include "trackdata/analysis/levelledonsets.h"
#include "trackdata/beatgrid/beatgrid.h"
#include "trackdata/loudness/trackdatachunk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>

namespace levelstest
{

constexpr int kRate = 44100;
constexpr double kLevels[] = { 0.0, -1.0, -6.0, -12.0, -18.0, -24.0, -36.0 };

struct Reading {
    double bpm = -1.0;
    bool valid = false;
    double downbeat = 0.0; // seconds
};

class LevelsTest : public ::testing::Test
{
protected:
    Reading read(const std::vector<float>& signal)
    {
        const analysistest::RunnerOutput output = m_clips.analyse(signal, kRate);
        const BeatGrid grid(output.grid);
        return { output.bpm, grid.isValid(), grid.getFirstDownbeatPosition() / kRate };
    }

    // Each seed's master read within `tolerance` of its tempo, and its 16-bit
    // copies 1, 6, 24 and 36 dB down within 0.02 BPM of the master.
    void expectAlikeAtEveryLevel(const std::function<std::vector<float>(unsigned, double&)>& make,
        std::initializer_list<unsigned> seeds, double tolerance)
    {
        for (const unsigned seed : seeds) {
            double bpm = 0.0;
            const std::vector<float> master = make(seed, bpm);
            const Reading loud = read(master);
            ASSERT_TRUE(loud.valid) << "seed " << seed;
            EXPECT_NEAR(loud.bpm, bpm, tolerance) << "seed " << seed;
            for (const int down : { 1, 6, 24, 36 }) {
                const Reading quiet = read(analysistest::sixteenBitCopy(master, down));
                EXPECT_TRUE(quiet.valid) << "seed " << seed << ", " << down << " dB down";
                EXPECT_NEAR(quiet.bpm, loud.bpm, 0.02) << "seed " << seed << ", " << down << " dB down";
            }
        }
    }

    analysistest::ClipAnalysis m_clips;
};

// The signal with its peak at `dbfs`.
std::vector<float> atPeak(std::vector<float> signal, double dbfs)
{
    float top = 0.0f;
    for (const float x : signal)
        top = std::max(top, std::abs(x));
    const auto gain = static_cast<float>(std::pow(10.0, dbfs / 20.0) * 0.98 / top);
    for (float& x : signal)
        x *= gain;
    return signal;
}

using analysistest::Drum;

std::vector<float> kickSnareHat(double bpm, double seconds)
{
    return analysistest::pattern(bpm, seconds, kRate,
        { { Drum::Kick, { 0, 4, 8, 12 }, 1.0f }, { Drum::Snare, { 4, 12 }, 0.7f },
            { Drum::Hat, { 2, 6, 10, 14 }, 0.25f } });
}

// One-bit triangular dither of 16-bit audio.
std::vector<float> dither(double seconds, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    std::vector<float> signal(static_cast<std::size_t>(seconds * kRate));
    for (float& x : signal)
        x = (u(random) - u(random)) / 32767.0f;
    return signal;
}

struct Loop {
    const char* name;
    double bpm;
    std::function<std::vector<float>()> make;
};

TEST_F(LevelsTest, LoopsReadAlikeFromFullScaleTo36DecibelsBelow)
{
    const Loop loops[] = {
        { "kick, snare and hats", 124.0, [] { return kickSnareHat(124.0, 20.0); } },
        { "a kick on the beat, a weak hat between", 128.0, [] { return analysistest::drums(128.0, 20.0, kRate); } },
        { "a two-step drum & bass bar", 174.0, [] { return analysistest::drums(174.0, 20.0, kRate, true); } },
        { "a slow half-time beat", 70.0,
            [] {
                return analysistest::pattern(70.0, 24.0, kRate,
                    { { Drum::Kick, { 0, 10 }, 1.0f }, { Drum::Snare, { 8 }, 0.8f },
                        { Drum::Hat, { 0, 2, 4, 6, 8, 10, 12, 14 }, 0.2f } });
            } },
        { "a loop fading out over its second half", 124.0,
            [] {
                std::vector<float> s = kickSnareHat(124.0, 24.0);
                const std::size_t half = s.size() / 2;
                for (std::size_t i = half; i < s.size(); ++i)
                    s[i] *= static_cast<float>(std::pow(10.0, -60.0 / 20.0 * double(i - half) / double(half)));
                return s;
            } },
        { "a loop after eight seconds of digital silence", 124.0,
            [] {
                std::vector<float> s(static_cast<std::size_t>(8.0 * kRate), 0.0f);
                const std::vector<float> loop = kickSnareHat(124.0, 16.0);
                s.insert(s.end(), loop.begin(), loop.end());
                return s;
            } },
    };
    for (const Loop& loop : loops) {
        const std::vector<float> signal = loop.make();
        const Reading loud = read(atPeak(signal, 0.0));
        ASSERT_TRUE(loud.valid) << loop.name;
        EXPECT_NEAR(loud.bpm, loop.bpm, 0.05) << loop.name;
        const double beat = 60.0 / loud.bpm;
        for (const double level : kLevels) {
            const Reading quiet = read(atPeak(signal, level));
            EXPECT_TRUE(quiet.valid) << loop.name << " at " << level << " dBFS";
            EXPECT_NEAR(quiet.bpm, loud.bpm, 0.05) << loop.name << " at " << level << " dBFS";
            // The same downbeat, on the same beat of the bar.
            EXPECT_NEAR(quiet.downbeat, loud.downbeat, 0.02) << loop.name << " at " << level << " dBFS";
            const double phase = std::fmod(std::abs(quiet.downbeat - loud.downbeat), beat);
            EXPECT_LT(std::min(phase, beat - phase), 0.02) << loop.name << " at " << level << " dBFS";
        }
    }
}

TEST_F(LevelsTest, SilenceAndDitherHaveNoBeatAtAnyLevelOfTheTrack)
{
    struct Case {
        const char* name;
        std::vector<float> signal;
    };
    std::vector<float> digitalSilence(static_cast<std::size_t>(20.0 * kRate), 0.0f);
    std::vector<float> louderDither = dither(20.0, 5);
    for (float& x : louderDither)
        x *= 16.0f;
    const Case cases[] = {
        { "digital silence", digitalSilence },
        { "16-bit dither", dither(20.0, 4) },
        { "dither 24 dB above 16 bits", louderDither },
    };
    for (const Case& c : cases) {
        const Reading r = read(c.signal);
        EXPECT_FALSE(r.valid) << c.name;
        EXPECT_EQ(r.bpm, 0.0) << c.name;
    }
    // A quiet loop that stops: the dither after it holds no beat of its
    // own, and the loop keeps its tempo.
    for (const double level : { -24.0, -36.0 }) {
        std::vector<float> signal = atPeak(kickSnareHat(124.0, 12.0), level);
        const std::vector<float> tail = dither(12.0, 6);
        signal.insert(signal.end(), tail.begin(), tail.end());
        const Reading r = read(signal);
        EXPECT_TRUE(r.valid) << level;
        EXPECT_NEAR(r.bpm, 124.0, 0.05) << level;
    }
}

// A stereo track whose channels cancel in their mean (one the other's
// inverse, as a master wired out of phase or a tracker's surround has them)
// is heard by their difference, as a listener hears it: it read no tempo
// and its waveform lay flat (the mean of a quieter copy is its dither). Its
// 16-bit copies, each channel dithered alone, read as the loud one; a
// track whose channels differ by their image alone (a hat on the left, the
// kick in the middle) is heard by its mean as before.
TEST_F(LevelsTest, AStereoTrackWhoseChannelsCancelIsHeardAtEveryLevel)
{
    const auto loudestDb = [](const analysistest::RunnerOutput& output) {
        return 20.0 * std::log10(static_cast<double>(TrackDataChunk(output.trackData).maxRms()));
    };
    const std::vector<float> loop = atPeak(kickSnareHat(124.0, 20.0), -1.0);
    std::vector<float> inverse = loop;
    for (float& x : inverse)
        x = -x;
    for (const int down : { 0, 24, 36 }) {
        const analysistest::RunnerOutput output = m_clips.analyseStereo(
            analysistest::sixteenBitCopy(loop, down, 0), analysistest::sixteenBitCopy(inverse, down, 1), kRate);
        EXPECT_TRUE(BeatGrid(output.grid).isValid()) << down << " dB down";
        EXPECT_NEAR(output.bpm, 124.0, 0.05) << down << " dB down";
        // The waveform's loudest window is the loop's.
        EXPECT_NEAR(loudestDb(output), loudestDb(m_clips.analyse(analysistest::sixteenBitCopy(loop, down), kRate)), 1.0)
            << down << " dB down";
    }
    const std::vector<float> kick
        = atPeak(analysistest::pattern(124.0, 20.0, kRate, { { Drum::Kick, { 0, 4, 8, 12 }, 1.0f } }), -3.0);
    const std::vector<float> hats
        = atPeak(analysistest::pattern(124.0, 20.0, kRate, { { Drum::Hat, { 2, 6, 10, 14 }, 1.0f } }), -6.0);
    std::vector<float> left = kick;
    std::vector<float> mean = kick;
    for (std::size_t i = 0; i < left.size(); ++i) {
        left[i] += hats[i];
        mean[i] += 0.5f * hats[i];
    }
    const analysistest::RunnerOutput wide = m_clips.analyseStereo(left, kick, kRate);
    EXPECT_NEAR(wide.bpm, 124.0, 0.05);
    EXPECT_NEAR(loudestDb(wide), loudestDb(m_clips.analyse(mean, kRate)), 0.1);
}

// A quiet master (its peaks 16 dB under full scale, as a dynamic mix or an
// old rip has them) and its 16-bit copies 24 and 36 dB down are examined at
// one level, and their hits found alike: the quietest copy is raised 36 dB
// more than its master, by some 55 dB (once held at 48 dB, it was examined
// 7 dB under its master, and the onset floors took a third of its hits).
TEST(LevelledOnsets, AQuietMastersSixteenBitCopiesAreExaminedAtItsLevel)
{
    const std::vector<float> master = atPeak(kickSnareHat(124.0, 20.0), -16.0);
    const auto examined = [](const std::vector<float>& signal) {
        LevelledOnsets onsets(kRate);
        onsets.process(signal.data(), signal.size(), 0, nullptr);
        return std::make_pair(onsets.gain(), onsets.transients().rmsEvents().size());
    };
    const auto [masterGain, masterHits] = examined(master);
    ASSERT_GT(masterHits, 100u);
    for (const int down : { 24, 36 }) {
        const auto [gain, hits] = examined(analysistest::sixteenBitCopy(master, down));
        const double raisedBy = 20.0 * std::log10(static_cast<double>(gain / masterGain));
        EXPECT_NEAR(raisedBy, down, 0.5) << down << " dB down";
        EXPECT_NEAR(static_cast<double>(hits), static_cast<double>(masterHits), 0.02 * static_cast<double>(masterHits))
            << down << " dB down";
    }
}

// A track longer than the windows kept (a two-hour mix) has its gain fixed
// by its first part and is examined as it comes from then on: the windows
// kept stay bounded, and a quiet loop's hits are found alike before and
// after the gain is fixed.
TEST(LevelledOnsets, KeepsTheWindowsOfTenMinutesAtMost)
{
    // Four bars of the loop at -24 dBFS, fed again and again for twelve minutes.
    const std::vector<float> loop = atPeak(kickSnareHat(124.0, 4 * 4 * 60.0 / 124.0), -24.0);
    const std::uint64_t total = 12 * 60 * kRate;
    const std::uint64_t minute = 60 * kRate;
    LevelledOnsets onsets(kRate);
    float firstGain = 0.0f;
    std::size_t mostKept = 0;
    std::uint64_t fed = 0;
    while (fed < total) {
        const std::uint64_t count = std::min<std::uint64_t>(loop.size(), total - fed);
        onsets.process(loop.data(), count, fed, nullptr);
        fed += count;
        mostKept = std::max(mostKept, onsets.keptWindows());
        if (firstGain == 0.0f && fed >= minute)
            firstGain = onsets.gain();
    }
    EXPECT_LE(mostKept, LevelledOnsets::kMostWindows);
    EXPECT_EQ(onsets.keptWindows(), 0u);
    // Raised as its first minute would be (24 dB, less the reference's headroom).
    EXPECT_GT(firstGain, 4.0f);
    EXPECT_NEAR(onsets.gain(), firstGain, 0.01f * firstGain);
    // The hits of the first minute and of the last, found at the same level.
    long long first = 0;
    long long last = 0;
    for (const RmsEvent& e : onsets.transients().rmsEvents()) {
        first += e.location < minute ? 1 : 0;
        last += e.location >= total - minute ? 1 : 0;
    }
    EXPECT_GT(first, 124);
    EXPECT_NEAR(static_cast<double>(last), static_cast<double>(first), 0.03 * static_cast<double>(first));
}

} // namespace levelstest

namespace levelstest
{
// A piece played by hand, its choices drawn in turn from one seed: the tempo
// (the first draw), each hit up to 8 ms off its step, its velocity; its
// bars of drums and its plucked notes.
class HandPlayed
{
public:
    HandPlayed(unsigned seed, double slowest, double range, double length)
        : m_random(seed)
        , bpm(slowest + range * draw())
        , bar(240.0 / bpm)
        , seconds(length)
        , m_out(static_cast<std::size_t>(length * kRate), 0.0f)
    {
    }
    double draw() { return m_u(m_random); }
    double played(double step) { return step + (2.0 * draw() - 1.0) * kLateness / (bar / 16.0); }
    float velocity(double least, double range) { return static_cast<float>(least + range * draw()); }
    // A plucked note at `step` (in sixteenths) of bar `b`.
    void pluck(int b, double step) { m_plucks.push_back(0.1 + b * bar + step * (bar / 16.0)); }
    // One bar of hits from bar `b` on, ringing on past its end (a "bar" of
    // 64 steps is not repeated within the second after it).
    void addBar(int b, const std::vector<analysistest::DrumPart>& parts)
    {
        const std::vector<float> one = analysistest::pattern(bpm, bar + 1.0, kRate, parts, 64, 0.0);
        const auto at = static_cast<std::size_t>(std::lround((0.1 + b * bar) * kRate));
        for (std::size_t i = 0; i < one.size() && at + i < m_out.size(); ++i)
            m_out[at + i] += one[i];
    }
    // The piece with its notes, its peak 3 dB under full scale.
    std::vector<float> piece()
    {
        analysistest::addPlucks(m_out, m_plucks, kRate);
        return atPeak(m_out, -3.0);
    }

private:
    static constexpr double kLateness = 0.008;
    std::mt19937 m_random;
    std::uniform_real_distribution<double> m_u { 0.0, 1.0 };

public:
    const double bpm;
    const double bar;
    const double seconds;

private:
    std::vector<float> m_out;
    std::vector<double> m_plucks;
};

// A drum kit played by hand: every hit up to 8 ms off the grid, at its own
// velocity (kick on one and often three, snare on two and four, hats on
// most eighths, now and then a ghost note), and plucked notes on some
// eighths, for 40 s.
std::vector<float> playedByHand(unsigned seed, double& bpm)
{
    HandPlayed p(seed, 90.0, 60.0, 40.0);
    bpm = p.bpm;
    for (int b = 0; b * p.bar < p.seconds; ++b) {
        // Steps half a step in, so that an early hit stays in its bar.
        std::vector<analysistest::DrumPart> parts { { Drum::Kick, { p.played(0.5) }, p.velocity(0.4, 0.6) } };
        if (p.draw() < 0.6)
            parts.push_back({ Drum::Kick, { p.played(8.5) }, p.velocity(0.3, 0.6) });
        parts.push_back({ Drum::Snare, { p.played(4.5) }, p.velocity(0.2, 0.5) });
        parts.push_back({ Drum::Snare, { p.played(12.5) }, p.velocity(0.2, 0.5) });
        for (int step = 0; step < 16; step += 2)
            if (p.draw() < 0.7)
                parts.push_back({ Drum::Hat, { p.played(step + 0.5) }, p.velocity(0.03, 0.3) });
        for (int step = 1; step < 16; step += 2)
            if (p.draw() < 0.2)
                parts.push_back({ Drum::Snare, { p.played(step + 0.5) }, p.velocity(0.02, 0.1) });
        for (int step = 0; step < 16; step += 2)
            if (p.draw() < 0.3)
                p.pluck(b, step);
        p.addBar(b, parts);
    }
    return p.piece();
}

// Hits played by hand lie off any one beat line: the tempo is where the
// lines gather most of them, and a faint hit that a quieter copy's dither
// moves across its onset's trigger, or a window later, must not move that
// far. The loops' 16-bit copies once read 0.1-1.7 BPM apart (seed 22 read
// 133.80 36 dB down for 132.08, seed 2 101.10 24 and 36 dB down for 100.98,
// seed 18 94.75 36 dB down for 95.27, its tempo 94.56).
TEST_F(LevelsTest, HitsPlayedByHandReadAlikeAtEveryLevel)
{
    expectAlikeAtEveryLevel(playedByHand, { 2u, 18u, 22u }, 0.05);
}
} // namespace levelstest

namespace levelstest
{
// Drums as a sparse tracker piece plays them, 90 s at 140-150 BPM: in four
// parts with silences between, a kick on half the beats (up to a twentieth
// of a beat off it) and a snare anywhere in two beats of five, at their own
// velocities, and plucked notes on half the beats throughout. Between the
// hits the master is near silent.
std::vector<float> sparseTrackerDrums(unsigned seed, double& bpm)
{
    HandPlayed p(seed, 140.0, 10.0, 90.0);
    bpm = p.bpm;
    for (int b = 0; b * p.bar < p.seconds; ++b) {
        std::vector<analysistest::DrumPart> parts;
        for (int k = 0; k < 4; ++k) {
            const int beat = 4 * b + k;
            if (!((beat >= 40 && beat < 56) || (beat >= 68 && beat < 100) || (beat >= 112 && beat < 160)
                    || (beat >= 190 && beat < 200)))
                continue;
            // Steps half a step in, so that an early hit stays in its bar.
            if (p.draw() < 0.5)
                parts.push_back({ Drum::Kick, { 4.0 * (k + (p.draw() - 0.5) * 0.1) + 0.5 }, p.velocity(0.3, 0.7) });
            if (p.draw() < 0.4)
                parts.push_back({ Drum::Snare, { 4.0 * (k + p.draw()) + 0.5 }, p.velocity(0.3, 0.7) });
        }
        for (int step = 0; step < 16; step += 4)
            if (p.draw() < 0.5)
                p.pluck(b, p.played(step));
        if (!parts.empty())
            p.addBar(b, parts);
    }
    return p.piece();
}

// A copy's 16-bit resolution is no evidence of the beat either: raised to
// its master's level, a copy 36 dB down holds its rounding and dither some
// 60 dB under the music, where the master's silences and fading tails rise
// by nothing, and in sparse music those faint rises moved the windows'
// recurrence and the notes' rises enough to turn the octave (seed 3 read
// 70.34 36 dB down for 140.72, seed 6 74.73 1 and 6 dB down for 149.48,
// seed 12 72.23 24 and 36 dB down for 144.34).
TEST_F(LevelsTest, SparseDrumsReadAlikeAtEveryLevel)
{
    // Within 0.2 % of the tempo: the hits lie up to a twentieth of a beat off it.
    expectAlikeAtEveryLevel(sparseTrackerDrums, { 3u, 6u, 12u }, 0.002 * 150.0);
}
} // namespace levelstest
