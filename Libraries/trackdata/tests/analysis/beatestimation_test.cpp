// Beat candidates, tempo estimation, downbeat and the beat detection facade.
#include "analysis/analysistestsupport.h"

#include "trackdata/analysis/beatcandidates.h"
#include "trackdata/analysis/beatdetection.h"
#include "trackdata/analysis/beatpositions.h"
#include "trackdata/analysis/downbeatestimation.h"
#include "trackdata/analysis/noteonsets.h"
#include "trackdata/analysis/pulseanalysis.h"
#include "trackdata/analysis/tempoestimation.h"
#include "trackdata/analysis/tempooctave.h"
#include "trackdata/analysis/temporefinement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <random>
#include <vector>

namespace
{

constexpr float kRate = 44100.0f;

// A small generator of its own, the same on every platform.
class Lcg
{
public:
    explicit Lcg(std::uint32_t seed)
        : m_x(seed)
    {
    }
    // Uniform in [0, 1).
    double next()
    {
        m_x = m_x * 1103515245u + 12345u;
        return static_cast<double>((m_x >> 8) & 0xffffu) / 65536.0;
    }

private:
    std::uint32_t m_x;
};

RmsEventCollection events(std::initializer_list<RmsEvent> list)
{
    RmsEventCollection collection;
    for (const RmsEvent& e : list)
        collection.insert(e);
    return collection;
}

RmsEvent at(std::uint64_t location, std::uint32_t band = 0, float rms = 1.0f, float bpm = 120.0f)
{
    return RmsEvent { location, band, rms, bpm, 0 };
}

// Events every `period` samples from `first` (one band), plus one closing event.
RmsEventCollection pulse(std::uint64_t first, std::uint64_t period, int count, float rms = 1.0f)
{
    RmsEventCollection collection;
    for (int i = 0; i <= count; ++i)
        collection.insert(at(first + period * static_cast<std::uint64_t>(i), 0, rms, 60.0f * kRate / period));
    return collection;
}

class Answer : public StatusCallbackInterface
{
public:
    explicit Answer(bool goOn)
        : m_goOn(goOn)
    {
    }
    bool onProgress(float increment) override
    {
        total += increment;
        return m_goOn;
    }
    float total = 0.0f;

private:
    bool m_goOn;
};

TEST(BeatCandidates, GroupsEventsOnTheFirstEventOfTheHighestBand)
{
    const BeatCandidates candidates(events({ at(1000, 2), at(1500, 5), at(2000, 1), at(4000, 3) }), kRate);
    ASSERT_EQ(candidates.size(), 1u) << "the group still open at the end is not added";
    const BeatCandidate& c = candidates.getAll().front();
    EXPECT_EQ(c.location, 1500u);
    EXPECT_EQ(c.position, 1500u);
    EXPECT_EQ(c.bands, (1u << 1) | (1u << 2) | (1u << 5));
    EXPECT_EQ(c.count, 3u);
    EXPECT_FLOAT_EQ(c.rms, 3.0f);
    EXPECT_EQ(BeatCandidates(events({ at(0), at(10000) }), kRate).size(), 1u);
    EXPECT_EQ(BeatCandidates(RmsEventCollection(), kRate).size(), 0u);
}

TEST(BeatCandidates, AHigherBandLaterInTheWindowIsASecondHitNotTheAttack)
{
    // Samples after the first event (band 1) at which a band 7 event follows.
    const struct {
        const char* name;
        std::uint64_t after;
        std::uint64_t location;
    } cases[] = {
        { "together with the attack (5 ms)", 220, 10220 },
        { "at the attack's reach (15 ms)", 661, 10661 },
        { "a clap's late burst (45 ms)", 1985, 10000 },
    };
    for (const auto& c : cases) {
        const BeatCandidates candidates(events({ at(10000, 1), at(10000 + c.after, 7), at(40000, 1) }), kRate);
        ASSERT_EQ(candidates.size(), 1u) << c.name;
        EXPECT_EQ(candidates.getAll().front().location, c.location) << c.name;
        EXPECT_EQ(candidates.getAll().front().bands, (1u << 1) | (1u << 7)) << c.name;
    }
}

TEST(BeatPositions, AClapBurstAfterTheKickLeavesTheBeatOnTheKick)
{
    // Four on the floor at 130 BPM with open hats between the beats, and on
    // beats 2 and 4 a clap whose loudest burst comes 45 ms after the kick.
    const double step = 15.0 * kRate / 130.0;
    const auto late = static_cast<std::uint64_t>(0.045 * kRate);
    RmsEventCollection collection;
    for (int bar = 0; bar < 16; ++bar)
        for (int s = 0; s < 16; s += 2) {
            const auto location = 5000 + static_cast<std::uint64_t>((bar * 16 + s) * step);
            collection.insert(at(location, s % 4 == 0 ? 1 : 6, s % 4 == 0 ? 1.0f : 0.4f, 130.0f));
            if (s == 4 || s == 12)
                collection.insert(at(location + late, 7, 0.6f, 130.0f));
        }
    collection.insert(at(5000 + static_cast<std::uint64_t>(16 * 16 * step), 1, 1.0f, 130.0f));
    const BeatCandidates candidates(collection, kRate);
    const float beat = static_cast<float>(4.0 * step);
    EXPECT_EQ(BeatPositions::countOnBeats(BeatPositions::played(candidates, beat, 5000.0)), 4);
    EXPECT_NEAR(BeatPositions::onTheBeat(candidates, 130.0f, 5000.0f), 5000.0f, 1.0f);
}

TEST(BeatCandidates, BarSupportLooksOneBarAheadThenOneBarBack)
{
    const std::uint32_t bar = 88200;
    const std::uint32_t tolerance = 1378;
    // Candidates at 10 000 and one bar later (the closing event makes no candidate).
    const BeatCandidates pair(events({ at(10000), at(10000 + bar), at(10000 + 2 * bar + 50000) }), kRate);
    ASSERT_EQ(pair.size(), 2u);
    EXPECT_TRUE(pair.adjacentBarContainsCandidates(10000 + bar, bar, tolerance)) << "through the previous bar";
    // The partner lies inside the next bar's window but nothing lies at or beyond its end.
    EXPECT_FALSE(pair.adjacentBarContainsCandidates(10000, bar, tolerance));
    EXPECT_FALSE(pair.adjacentBarContainsCandidates(500, bar, tolerance)) << "no bar before the start";
}

TEST(BeatCandidates, FoldsCandidatesOfOnePhaseIntoOneEntry)
{
    // At 120 BPM (beat 22 050, bar 88 200): one hit a beat, each with bar support.
    const BeatCandidates candidates(pulse(1000, 22050, 20, 0.5f), kRate);
    const BpmBeatCandidates folded = candidates.getCandidatesForBpm(120.0f, 6);
    EXPECT_EQ(folded.beatLength(), 22050u);
    ASSERT_EQ(folded.size(), 4u) << "four beats a bar";
    const BeatCandidate& entry = folded.getCandidates().front();
    EXPECT_EQ(entry.position, 1000u - 1000u % (22050u >> 6));
    EXPECT_EQ(entry.count, 5u);
    EXPECT_FLOAT_EQ(entry.rms, 2.5f);
    EXPECT_EQ(entry.location, 1000u + 16 * 22050u) << "the last candidate's location";
    std::uint64_t offset = 99;
    EXPECT_GT(folded.calculateCorrelation(30 * 22050, 6, offset), 0.0f);
    EXPECT_LT(offset, 22050u);
    EXPECT_EQ(offset % (22050u >> 6), 0u) << "offsets step by 1/64 beat";
    EXPECT_FLOAT_EQ(BpmBeatCandidates().calculateCorrelation(1000000, 6, offset), 0.0f);
    EXPECT_EQ(offset, 0u);
}

TEST(TempoEstimation, FoldsEventTempiIntoTheOctave)
{
    const Range<float> range { 58.0f, 116.0f };
    EXPECT_FLOAT_EQ(foldIntoRange(240.0f, range), 60.0f);
    EXPECT_FLOAT_EQ(foldIntoRange(40.0f, range), 80.0f);
    EXPECT_FLOAT_EQ(foldIntoRange(116.0f, range), 58.0f);
    // 400 BPM is above 3 * 116: out of the histogram, in the weighted mean (as 100).
    const RmsEventCollection fast = events({ at(0, 0, 1.0f, 400.0f), at(100, 0, 1.0f, 400.0f) });
    EXPECT_FLOAT_EQ(TempoEstimation::ByRmsEvents::meanAroundPeakOfHistogram(fast, range), 0.0f);
    EXPECT_FLOAT_EQ(TempoEstimation::ByRmsEvents::meanAroundOverRmsEvents(100.0f, fast, range), 100.0f);
    EXPECT_FLOAT_EQ(TempoEstimation::ByRmsEvents::estimate(fast, range), 87.0f) << "nothing near 0: the middle";
}

TEST(TempoEstimation, HistogramPeakAveragesTwoBpmAroundIt)
{
    const Range<float> range { 58.0f, 116.0f };
    const RmsEventCollection near100
        = events({ at(0, 0, 1.0f, 99.5f), at(1, 0, 1.0f, 100.5f), at(2, 0, 1.0f, 100.5f), at(3, 0, 1.0f, 105.0f) });
    EXPECT_NEAR(TempoEstimation::ByRmsEvents::meanAroundPeakOfHistogram(near100, range), 100.17f, 0.02f);
    // Tempi just inside both ends of the octave mix across the wrap.
    const RmsEventCollection ends = events({ at(0, 0, 1.0f, 115.99f), at(1, 0, 1.0f, 58.01f), at(2, 0, 1.0f, 58.01f) });
    const float mixed = TempoEstimation::ByRmsEvents::meanAroundPeakOfHistogram(ends, range);
    EXPECT_GT(mixed, 57.9f);
    EXPECT_LT(mixed, 58.01f);
}

TEST(TempoEstimation, BpmHistogramMeanAroundPeak)
{
    BpmHistogram<50> histogram(98.0f, 102.0f);
    histogram.add(25, 2.0f);
    histogram.add(26, 2.0f);
    EXPECT_NEAR(histogram.meanAroundPeak(0.8f), 100.04f, 1e-3f) << "5 bins either side of the lowest peak";
    EXPECT_FLOAT_EQ(BpmHistogram<50>(98.0f, 102.0f).meanAroundPeak(0.8f), 0.0f);
    // Without hits neither pass applies.
    EXPECT_FLOAT_EQ(TempoEstimation::ByHits::estimate({}, kRate, 93.3f), 93.3f);
}

TEST(TempoEstimation, TheHitsTempoIsFoundBeyondTheTrialsAroundAReadingOffByMoreThanTheirReach)
{
    // Sixteen bars of 70 BPM, a kick on the beats and fainter sixteenths,
    // read by the pulse 2.5-3 BPM off (its lags are coarse at slow tempi):
    // the trials within 2 BPM of that peak at their edge, on the flank of
    // the hits' own tempo, which lies beyond.
    const double beat = 60.0 * kRate / 70.0;
    RmsEventCollection hits;
    for (int k = 0; k < 64 * 4; ++k)
        hits.insert(at(static_cast<std::uint64_t>(std::lround(4410.0 + k * beat / 4.0)), 0, k % 4 == 0 ? 1.0f : 0.3f));
    for (const float read : { 73.0f, 72.5f, 67.0f, 71.5f })
        EXPECT_NEAR(TempoEstimation::ByHits::estimate(hits, kRate, read), 70.0f, 0.01f) << read;
}

TEST(BeatDetection, RoundsTempiAndDownbeats)
{
    const struct {
        float in;
        float out;
    } tempi[]
        = { { 127.985f, 128.0f }, { 127.97f, 127.9875f }, { 127.85f, 127.85f }, { 120.0f, 120.0f }, { 0.0f, 0.0f } };
    for (const auto& c : tempi)
        EXPECT_FLOAT_EQ(BeatDetection::roundBpm(c.in), c.out) << c.in;
    // Readings a hair apart stay a hair apart, on either side of the snap's
    // reach and of its pull (a copy 24 dB down read 126.0 where its loud
    // copy read 126.02).
    for (const float edge : { 126.0f + BeatDetection::kWholeNumberReach, 126.0f - BeatDetection::kWholeNumberReach,
             126.0f + BeatDetection::kWholeNumberPull, 126.0f - BeatDetection::kWholeNumberPull }) {
        EXPECT_NEAR(BeatDetection::roundBpm(edge - 2.0e-4f), BeatDetection::roundBpm(edge + 2.0e-4f), 1.0e-3f) << edge;
    }
    EXPECT_FLOAT_EQ(foldIntoRange(BeatDetection::roundBpm(127.985f), { 58.0f, 116.0f }), 64.0f);
    const BeatDetection detection(kRate, 58.0f);
    const struct {
        float in;
        float out;
    } downbeats[] = { { 22600.0f, 22050.0f }, { 44000.0f, 44100.0f }, { 30000.0f, 30000.0f }, { 100000.0f, 11800.0f } };
    for (const auto& c : downbeats)
        EXPECT_FLOAT_EQ(detection.roundDownbeat(c.in, 120.0f), c.out) << c.in;
}

TEST(BeatDetection, ClampsTheMinimumTempo)
{
    const struct {
        float minimum;
        float max;
        float low;
        float high;
        float allowedHigh;
    } cases[] = {
        { 58.0f, 195.0f, 58.0f, 116.0f, 195.0f },
        { 0.0f, 0.0f, 1.0f, 2.0f, 2.0f },
        { NAN, 195.0f, 1.0f, 2.0f, 195.0f },
        { -5.0f, NAN, 1.0f, 2.0f, 2.0f },
        { 5000.0f, 195.0f, 1000.0f, 2000.0f, 2000.0f },
    };
    for (const auto& c : cases) {
        const BeatDetection detection(kRate, c.minimum, c.max);
        EXPECT_EQ(detection.range().min, c.low) << c.minimum;
        EXPECT_EQ(detection.range().max, c.high) << c.minimum;
        EXPECT_EQ(detection.allowedRange().max, c.allowedHigh) << c.minimum;
    }
}

TEST(BeatDetection, NoOnsetsGiveNoTempo)
{
    BeatDetection detection(kRate, 58.0f);
    Answer goOn(true);
    float bpm = 1.0f;
    float downbeat = 5.0f;
    EXPECT_FALSE(detection.estimateBeatGrid(bpm, downbeat, goOn));
    EXPECT_FLOAT_EQ(bpm, 0.0f);
    EXPECT_FLOAT_EQ(downbeat, 0.0f);
    EXPECT_FALSE(detection.pulse().found);
}

// Sixteen bars of a held A minor chord with chords struck in a rhythm of
// their own (offsets in beats), then the drums at 122 BPM under the same
// chords.
std::vector<float> chordIntro(std::initializer_list<double> rhythm, float chordGain, double* introSeconds)
{
    const double beat = 60.0 / 122.0;
    const double intro = 16.0 * 4.0 * beat;
    *introSeconds = intro;
    std::vector<float> stab(static_cast<std::size_t>(kRate));
    for (std::size_t i = 0; i < stab.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        double x = 0.0;
        for (int note : { 57, 60, 64 })
            x += std::sin(2.0 * M_PI * 440.0 * std::pow(2.0, (note - 69) / 12.0) * t);
        stab[i] = static_cast<float>(std::exp(-t / 0.25) * x / 3.0);
    }
    std::vector<float> signal = analysistest::chord({ 45, 57, 60, 64 }, intro + 30.0, static_cast<int>(kRate));
    for (float& x : signal)
        x *= 0.3f;
    for (int bar = 0; bar * 4.0 * beat < intro + 30.0; ++bar)
        for (const double at : rhythm) {
            const auto start = static_cast<std::size_t>(std::lround((bar * 4.0 + at) * beat * kRate));
            for (std::size_t i = 0; i < stab.size() && start + i < signal.size(); ++i)
                signal[start + i] += chordGain * stab[i];
        }
    const std::vector<float> drums = analysistest::drums(122.0, 30.0, static_cast<int>(kRate), false, 0.0);
    const auto start = static_cast<std::size_t>(std::lround(intro * kRate));
    for (std::size_t i = 0; i < drums.size() && start + i < signal.size(); ++i)
        signal[start + i] += 0.7f * drums[i];
    return signal;
}

struct Grid {
    bool found;
    float bpm;
    float downbeat; // samples
};

Grid detect(BeatDetection& detection, const std::vector<float>& signal)
{
    for (std::size_t start = 0; start < signal.size(); start += 16384)
        detection.processRMSOnBufferFromPosition(signal.data() + start,
            static_cast<std::uint32_t>(std::min<std::size_t>(16384, signal.size() - start)),
            static_cast<std::uint32_t>(start), nullptr);
    Answer goOn(true);
    Grid grid { false, 0.0f, 0.0f };
    grid.found = detection.estimateBeatGrid(grid.bpm, grid.downbeat, goOn);
    return grid;
}

// Seconds from a downbeat (samples at kRate) to the nearest beat of the line
// through `expected` (seconds) at the tempo.
double phaseError(float downbeat, double expected, double bpm)
{
    const double beat = 60.0 / bpm;
    double error = std::fmod(static_cast<double>(downbeat) / static_cast<double>(kRate) - expected, beat);
    error -= beat * std::round(error / beat);
    return std::abs(error);
}

TEST(BeatDetection, TheBeatLineStaysOnTheHitsWhenTheyLieJustOffAWholeBeatFromTheStart)
{
    // A kick on every beat from `start`: where that is a little off a whole
    // number of beats from the first sample, the grid still lies on the kicks
    // and not on the whole beats.
    const struct {
        double bpm;
        double start; // seconds
    } cases[] = { { 120.0, 0.100 }, { 120.0, 0.512 }, { 120.0, 0.489 }, { 127.0, 0.4524 }, { 127.0, 0.4624 },
        { 127.0, 0.0 } };
    for (const auto& c : cases) {
        BeatDetection detection(kRate, 78.0f);
        const Grid grid = detect(detection, analysistest::drums(c.bpm, 30.0, static_cast<int>(kRate), false, c.start));
        ASSERT_TRUE(grid.found);
        ASSERT_NEAR(grid.bpm, c.bpm, 0.01);
        EXPECT_LT(phaseError(grid.downbeat, c.start, c.bpm), 0.005)
            << c.bpm << " BPM from " << c.start << " s: downbeat " << grid.downbeat;
    }
}

TEST(BeatDetection, ALateSixteenthKickOpeningTheTrackDoesNotMoveTheBeatsOffTheEighths)
{
    // Kick on 1 and on a late (swung) sixteenth of beat 3, snare on 2 and
    // 4, hats on the eighths. The track opens between the kicks, so that its
    // first strong hit is the sixteenth kick; the beats stay where the
    // pattern's weight lies.
    using analysistest::Drum;
    using analysistest::DrumPart;
    const struct {
        double bpm;
        double lateKick; // step
        double opensAt; // beats into the pattern, 0 for its first downbeat
    } cases[] = { { 102.0, 9.2, 2.1 }, { 92.0, 9.3, 2.1 }, { 102.0, 9.2, 0.0 } };
    for (const auto& c : cases) {
        const std::vector<DrumPart> parts { { Drum::Kick, { 0, c.lateKick }, 1.0f }, { Drum::Snare, { 4, 12 }, 0.7f },
            { Drum::Hat, { 0, 2, 4, 6, 8, 10, 12, 14 }, 0.2f } };
        constexpr double kStart = 0.1;
        const std::vector<float> whole = analysistest::pattern(c.bpm, 40.0, static_cast<int>(kRate), parts, 16, kStart);
        const double cut = c.opensAt > 0.0 ? kStart + c.opensAt * 60.0 / c.bpm : 0.0;
        BeatDetection detection(kRate, 78.0f);
        const Grid grid = detect(detection,
            std::vector<float>(whole.begin() + static_cast<std::ptrdiff_t>(std::lround(cut * kRate)), whole.end()));
        ASSERT_TRUE(grid.found);
        ASSERT_NEAR(grid.bpm, c.bpm, 0.05);
        EXPECT_LT(phaseError(grid.downbeat, kStart - cut, c.bpm), 0.010)
            << c.bpm << " BPM, opening " << c.opensAt << " beats in: downbeat " << grid.downbeat;
    }
}

TEST(BeatDetection, AnOffbeatChopOpeningTheTrackDoesNotMoveTheBeatsOffTheKickAndSnare)
{
    // Kick on 1, snare on 3, soft hats on the other beats and eighths, and a
    // louder snare chop on the and of 4 leading into the next bar. The track
    // opens between the beats so that its first strong hit is the chop: the
    // beats stay on the kick and the snare.
    using analysistest::Drum;
    using analysistest::DrumPart;
    const struct {
        double bpm;
        double opensAt; // beats into the pattern, 0 for its first downbeat
    } cases[] = { { 96.0, 2.5 }, { 122.0, 2.5 }, { 122.0, 0.0 }, { 140.0, 3.5 } };
    for (const auto& c : cases) {
        const std::vector<DrumPart> parts { { Drum::Kick, { 0 }, 1.0f }, { Drum::Snare, { 8 }, 0.5f },
            { Drum::Hat, { 4, 12 }, 0.25f }, { Drum::Hat, { 2, 6, 10 }, 0.2f }, { Drum::Snare, { 14 }, 0.6f } };
        constexpr double kStart = 0.1;
        const std::vector<float> whole = analysistest::pattern(c.bpm, 40.0, static_cast<int>(kRate), parts, 16, kStart);
        const double cut = c.opensAt > 0.0 ? kStart + c.opensAt * 60.0 / c.bpm : 0.0;
        BeatDetection detection(kRate, 78.0f);
        const Grid grid = detect(detection,
            std::vector<float>(whole.begin() + static_cast<std::ptrdiff_t>(std::lround(cut * kRate)), whole.end()));
        ASSERT_TRUE(grid.found);
        ASSERT_NEAR(grid.bpm, c.bpm, 0.05);
        EXPECT_LT(phaseError(grid.downbeat, kStart - cut, c.bpm), 0.010)
            << c.bpm << " BPM, opening " << c.opensAt << " beats in: downbeat " << grid.downbeat;
    }
}

TEST(PulseAnalysis, JudgesTheTempoWhereTheDrumsPlayNotOnChordsKeepingTimeBeforeThem)
{
    // The chords keep a faint time in the intro: it has a beat, but the
    // tempo is judged on the drums.
    double intro = 0.0;
    const std::vector<float> signal = chordIntro({ 0.0, 1.5, 2.5 }, 0.15f, &intro);
    BeatDetection detection(kRate, 58.0f);
    EXPECT_GT(detect(detection, signal).bpm, 0.0f);
    const Pulse& pulse = detection.pulse();
    ASSERT_FALSE(pulse.spans.empty());
    ASSERT_FALSE(pulse.beatSpans.empty());
    EXPECT_LT(pulse.beatSpans.front().begin, pulse.spans.front().begin);
    EXPECT_GT(static_cast<double>(pulse.spans.front().begin), (intro - 6.5) * kRate)
        << "the intro's chords do not vote";
}

// A short tune and a long silence after it (a jingle rendered into a longer
// file) as the onsets of a quieter copy hold them: where the loud copy is
// silent, the copy's dither rises a little, a hundredth of the tune's
// onsets, and may recur at a period of its own. Each window's recurrence is
// judged against its own energy, so those windows voted as strongly as the
// tune's, and outvoted it. They count as the silence they stand for; the
// same faint onsets alone are the loudest of their track and keep their beat.
TEST(PulseAnalysis, WindowsFarFainterThanTheTracksLoudOnesVoteAsSilence)
{
    constexpr double kFps = 50.0;
    const auto pulses = [&](double bpm, double from, double to, float height, std::vector<float>& strength) {
        for (double t = from; t < to; t += 60.0 / bpm)
            strength[static_cast<std::size_t>(std::lround(t * kFps))] += height;
    };
    std::mt19937 random(11);
    std::uniform_real_distribution<float> noise(0.0f, 1.0f);
    std::vector<float> track(static_cast<std::size_t>(92.0 * kFps));
    pulses(146.0, 0.0, 12.0, 10.0f, track);
    std::vector<float> faint(track.size());
    pulses(103.5, 0.0, 92.0, 0.1f, faint);
    for (std::size_t i = 0; i < track.size(); ++i) {
        faint[i] += 0.05f * noise(random);
        if (i >= static_cast<std::size_t>(12.0 * kFps))
            track[i] += faint[i];
    }
    const Range<float> octave { 58.0f, 116.0f };
    const Pulse tune = PulseAnalysis::analyse(track, 441.0, kFps, octave, PulseAnalysis::kBeatContrast);
    EXPECT_TRUE(tune.found);
    EXPECT_NEAR(tune.bpm, 73.0f, 0.5f);
    const Pulse alone = PulseAnalysis::analyse(faint, 441.0, kFps, octave, PulseAnalysis::kBeatContrast);
    EXPECT_TRUE(alone.found);
    EXPECT_NEAR(alone.bpm, 103.5f, 0.5f);
}

// The notes of a quieter copy's silence rise by nothing, as those of its
// loud copy's do: a tune of plucked notes over a held chord and a soft hiss,
// 12 s, then digital silence, and its 16-bit copies 24 and 36 dB down, whose
// silence holds their dither. Taken out of each bin, that dither still
// left a bin now and then, which rose from the notes' floor far under it as
// a soft note does: 36 dB down the silence's onsets held 3 % of this tune's
// energy and an eighth of a tracker jingle's, whose long silence then
// outvoted its tune, and the copy read no tempo. A frame that holds no more
// than the file's own noise rises by nothing; the tune's rise as before.
TEST(NoteOnsets, ASixteenBitCopysSilenceRisesByNothingAsTheLoudCopys)
{
    constexpr double kTune = 12.0;
    std::vector<double> plucks;
    for (double t = 0.1; t < kTune - 0.5; t += 60.0 / 145.0)
        plucks.push_back(t);
    std::vector<float> master = analysistest::chord({ 45, 57 }, kTune, static_cast<int>(kRate));
    for (float& x : master)
        x *= 0.3f;
    analysistest::addPlucks(master, plucks, static_cast<int>(kRate));
    std::mt19937 random(3);
    std::uniform_real_distribution<float> hiss(-0.01f, 0.01f);
    for (float& x : master)
        x += hiss(random);
    master.resize(static_cast<std::size_t>(40.0 * kRate), 0.0f);
    // The onsets' energy a frame, as a window of the pulse measures it, in
    // the tune and in the silence from a second after it.
    const auto energies = [](const std::vector<float>& signal) {
        NoteOnsets notes(kRate);
        notes.process(signal.data(), signal.size());
        const std::vector<float> out = PulseAnalysis::standingOut(notes.strength(), 10);
        const auto energy = [&](double from, double to) {
            const auto first = static_cast<std::size_t>(from * NoteOnsets::kFramesPerSecond);
            const std::size_t last = std::min(out.size(), static_cast<std::size_t>(to * NoteOnsets::kFramesPerSecond));
            double sum = 0.0;
            for (std::size_t i = first; i < last; ++i)
                sum += static_cast<double>(out[i]) * out[i];
            return sum / static_cast<double>(std::max<std::size_t>(1, last - first));
        };
        return std::make_pair(energy(0.0, kTune), energy(kTune + 1.0, 1.0e9));
    };
    const auto [loudMusic, loudSilence] = energies(master);
    EXPECT_EQ(loudSilence, 0.0);
    for (const int down : { 24, 36 }) {
        const auto [music, silence] = energies(analysistest::sixteenBitCopy(master, down));
        EXPECT_NEAR(music, loudMusic, 0.1 * loudMusic) << down << " dB down";
        EXPECT_EQ(silence, 0.0) << down << " dB down: " << silence / music << " of the music's";
    }
}

TEST(PulseAnalysis, APartsBeatMaySetInUpToOneHopBeforeItsFirstWindow)
{
    // The beats are placed from where the drums set in: the window a hop
    // before a part's first window with a beat holds the entry of its drums.
    constexpr double kHop = PulseAnalysis::kHopSeconds * kRate;
    const auto at = [](double seconds) { return static_cast<std::uint64_t>(seconds * kRate); };
    const struct {
        const char* name;
        std::vector<PulseSpan> spans;
        std::vector<PulseSpan> entered;
    } cases[] = {
        { "a hop earlier", { { at(3.2), at(30.0) } }, { { at(3.2) - static_cast<std::uint64_t>(kHop), at(30.0) } } },
        { "not before the track", { { at(1.0), at(30.0) } }, { { 0, at(30.0) } } },
        { "not into the part before", { { 0, at(20.0) }, { at(21.0), at(40.0) } },
            { { 0, at(20.0) }, { at(20.0), at(40.0) } } },
        { "each part", { { at(4.8), at(20.0) }, { at(32.0), at(40.0) } },
            { { at(4.8) - static_cast<std::uint64_t>(kHop), at(20.0) },
                { at(32.0) - static_cast<std::uint64_t>(kHop), at(40.0) } } },
        { "none", {}, {} },
    };
    for (const auto& c : cases) {
        const std::vector<PulseSpan> entered = PulseAnalysis::withEntries(c.spans, kRate);
        ASSERT_EQ(entered.size(), c.entered.size()) << c.name;
        for (std::size_t i = 0; i < entered.size(); ++i) {
            EXPECT_EQ(entered[i].begin, c.entered[i].begin) << c.name << ", part " << i;
            EXPECT_EQ(entered[i].end, c.entered[i].end) << c.name << ", part " << i;
        }
    }
}

TEST(PulseAnalysis, ASyncopatedKickReadsAtTheBeatWhoseBarTheWholePatternRepeats)
{
    // Broken kicks three sixteenths apart (3+3+2) recur at three quarters of
    // a beat: read as a beat, they give two thirds of the tempo. Beside them
    // rows whose bar has three beats or whose kicks play the beats: those
    // keep their reading. A kick on one and three and a snare on two and
    // four under hats on every triplet eighth make two beats recur more
    // than one, and the thirds of those two beats recur too; but no more
    // than their half, as they would in a bar of 3/4 whose half is the beat.
    using analysistest::Drum;
    using analysistest::DrumPart;
    std::vector<double> triplets;
    for (int k = 0; k < 12; ++k)
        triplets.push_back(4.0 * k / 3.0);
    const auto alternating = [&](float hats) {
        return std::vector<DrumPart> { { Drum::Kick, { 0, 8 }, 1.0f }, { Drum::Snare, { 4, 12 }, 0.8f },
            { Drum::Hat, triplets, hats } };
    };
    const auto electro = [](std::vector<double> kicks) {
        return std::vector<DrumPart> { { Drum::Kick, std::move(kicks), 1.0f }, { Drum::Snare, { 4, 12 }, 0.8f },
            { Drum::Hat, { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 }, 0.2f },
            { Drum::Hat, { 2, 11 }, 0.15f } };
    };
    const struct {
        const char* name;
        double bpm;
        std::vector<DrumPart> parts;
        int steps; // of the bar: sixteen, or twelve for three beats
        bool halfTimeToo = false; // its half is a reading too (a shuffle felt in half time)
    } cases[] = {
        { "kicks on 0, 3, 6, 10", 125.65, electro({ 0, 3, 6, 10 }), 16 },
        { "kicks on 0, 3, 6, 10, fast", 133.0, electro({ 0, 3, 6, 10 }), 16 },
        { "kicks on 0, 3, 6, 10, slow", 118.0, electro({ 0, 3, 6, 10 }), 16 },
        { "kicks on 0, 6, 10, 11", 121.0, electro({ 0, 6, 10, 11 }), 16 },
        { "kicks on 0, 3, 10, 13", 127.0, electro({ 0, 3, 10, 13 }), 16 },
        { "kicks on 0, 3, 10, 13, slow", 118.0, electro({ 0, 3, 10, 13 }), 16 },
        { "kicks on 0, 3, 10, 13, a little slower", 123.5, electro({ 0, 3, 10, 13 }), 16 },
        { "four on the floor", 126.0,
            { { Drum::Kick, { 0, 4, 8, 12 }, 1.0f }, { Drum::Snare, { 4, 12 }, 0.6f },
                { Drum::Hat, { 2, 6, 10, 14 }, 0.35f } },
            16 },
        { "a shuffle, kicks and hats on triplets", 116.0,
            { { Drum::Kick, { 0, 4 + 8.0 / 3.0, 8 + 8.0 / 3.0 }, 1.0f }, { Drum::Snare, { 4, 12 }, 0.8f },
                { Drum::Hat, { 0, 8.0 / 3.0, 4, 4 + 8.0 / 3.0, 8, 8 + 8.0 / 3.0, 12, 12 + 8.0 / 3.0 }, 0.25f } },
            16, true },
        { "kick and snare alternating under triplets", 120.0, alternating(0.3f), 16 },
        { "kick and snare alternating under triplets, slower", 100.0, alternating(0.3f), 16 },
        { "kick and snare alternating under louder triplets", 120.0, alternating(0.4f), 16 },
        { "kick and snare alternating under louder triplets, faster", 132.0, alternating(0.4f), 16 },
        { "a waltz", 150.0,
            { { Drum::Kick, { 0 }, 1.0f }, { Drum::Snare, { 4, 8 }, 0.5f },
                { Drum::Hat, { 0, 2, 4, 6, 8, 10 }, 0.25f } },
            12 },
    };
    for (const auto& c : cases) {
        for (const int rate : { 44100, 48000 }) {
            const std::vector<float> signal = analysistest::pattern(c.bpm, 40.0, rate, c.parts, c.steps);
            BeatDetection detection(static_cast<float>(rate), 58.0f, 195.0f);
            const float found = detect(detection, signal).bpm;
            const double bpm = c.halfTimeToo && found < 0.75 * c.bpm ? 2.0 * found : found;
            EXPECT_NEAR(bpm, c.bpm, 0.04 * c.bpm) << c.name << " at " << rate;
        }
    }
}

TEST(BeatDetection, ATempoOffAWholeNumberIsReadToAHundredthOfABpm)
{
    // A grid 0.8 % off walks a beat off the kicks within two minutes: the
    // tempo is taken from the hits' own spacing, not a whole number or a
    // trial tempo near it.
    using analysistest::Drum;
    const std::vector<analysistest::DrumPart> parts { { Drum::Kick, { 0, 8, 10 }, 1.0f },
        { Drum::Snare, { 4, 12 }, 0.8f }, { Drum::Hat, { 0, 2, 4, 6, 8, 10, 12, 14 }, 0.3f } };
    for (const double bpm : { 90.7, 103.15, 127.3, 174.6 }) {
        for (const int rate : { 44100, 48000 }) {
            BeatDetection detection(static_cast<float>(rate), 58.0f, 195.0f);
            const float found = detect(detection, analysistest::pattern(bpm, 60.0, rate, parts)).bpm;
            EXPECT_NEAR(found, bpm, 0.01) << bpm << " at " << rate;
        }
    }
}

TEST(PulseAnalysis, KicksAndSnaresOnTheBeatsKeepTheirTempoUnderAFigureOnTheTriplets)
{
    // Kick on one and three, snare on two and four, hats on every triplet
    // eighth and a plucked note on every fourth of them (a figure of four
    // notes on a triplet grid, as tracker music plays it). The triplets are
    // the sixteenths of a reading 3/4 as fast and the plucks recur at its
    // beats, so its grid holds every hit; the kicks and snares keep to the
    // beats of the drums' own tempo, which holds (read at 3/2 or 3/4 of it
    // before).
    using analysistest::Drum;
    std::vector<double> triplets;
    for (int k = 0; k < 12; ++k)
        triplets.push_back(4.0 * k / 3.0);
    for (const double bpm : { 104.0, 110.0, 116.0 }) {
        for (const int rate : { 44100, 48000 }) {
            std::vector<float> signal = analysistest::pattern(bpm, 40.0, rate,
                { { Drum::Kick, { 0, 8 }, 1.0f }, { Drum::Snare, { 4, 12 }, 0.8f }, { Drum::Hat, triplets, 0.3f } });
            std::vector<double> plucks;
            const double triplet = 20.0 / bpm;
            for (double at = 0.1; at < 39.0; at += 4.0 * triplet)
                plucks.push_back(at);
            analysistest::addPlucks(signal, plucks, rate);
            BeatDetection detection(static_cast<float>(rate), 58.0f, 195.0f);
            EXPECT_NEAR(detect(detection, signal).bpm, bpm, 0.04 * bpm) << bpm << " at " << rate;
        }
    }
}

TEST(PulseAnalysis, KicksAndSnaresOnTheBeatsKeepTheirTempoUnderAFigureOfTwoOrFourTriplets)
{
    // A bar of four beats divided in three (twelve triplet eighths): kicks
    // and snares on the beats, a plucked figure every second or fourth
    // triplet. The figure recurs at the beats of a reading 3/4 as fast, whose
    // sixteenths are the triplets, and the windows vote for that family; the
    // bar of four of the faster beats (three of the slower) recurs clearly
    // more, and the kicks and snares keep to the faster beats (read at 3/4
    // or 3/2 of the tempo before). A bar of 3/4 at the slower tempo, its
    // kicks and snares on its own beats, keeps it.
    using analysistest::Drum;
    using analysistest::DrumPart;
    std::vector<double> everyTriplet;
    for (int k = 0; k < 12; ++k)
        everyTriplet.push_back(k);
    const std::vector<double> everySecond = { 0, 2, 4, 6, 8, 10 };
    const std::vector<DrumPart> backbeat = { { Drum::Kick, { 0, 6 }, 1.0f }, { Drum::Snare, { 3, 9 }, 0.8f } };
    const auto with = [](std::vector<DrumPart> parts, const std::vector<double>& hats, float gain) {
        parts.push_back({ Drum::Hat, hats, gain });
        return parts;
    };
    const struct {
        const char* name;
        double bpm; // the beat of four
        int rate;
        std::vector<DrumPart> parts; // on the triplets, twelve a bar
        int plucksEvery; // triplets
        bool inThree; // a bar of 3/4 at 3/4 of `bpm`, which it reads
    } cases[] = {
        { "hats on every triplet, a pluck every fourth", 120.0, 44100, with(backbeat, everyTriplet, 0.25f), 4, false },
        { "louder hats on every triplet, a pluck every fourth", 120.0, 44100, with(backbeat, everyTriplet, 0.3f), 4,
            false },
        { "louder hats on every triplet, a pluck every fourth, faster", 132.0, 44100,
            with(backbeat, everyTriplet, 0.3f), 4, false },
        { "a pluck every second triplet", 120.0, 44100, backbeat, 2, false },
        { "a pluck every second triplet, faster", 132.0, 44100, backbeat, 2, false },
        { "hats and a pluck every second triplet", 120.0, 44100, with(backbeat, everySecond, 0.3f), 2, false },
        { "hats and a pluck every second triplet at 48 kHz", 124.0, 48000, with(backbeat, everySecond, 0.3f), 2,
            false },
        { "hats and a pluck every second triplet, faster", 128.0, 44100, with(backbeat, everySecond, 0.3f), 2, false },
        { "a bar of 3/4, a kick on every beat", 120.0, 44100,
            { { Drum::Kick, { 0, 4, 8 }, 1.0f }, { Drum::Snare, { 6 }, 0.8f }, { Drum::Hat, everySecond, 0.3f } }, 0,
            true },
        { "a bar of 3/4, a kick on every beat, at 48 kHz", 128.0, 48000,
            { { Drum::Kick, { 0, 4, 8 }, 1.0f }, { Drum::Snare, { 6 }, 0.8f }, { Drum::Hat, everySecond, 0.3f } }, 0,
            true },
        { "a waltz on sixteenths", 124.0, 44100,
            { { Drum::Kick, { 0 }, 1.0f }, { Drum::Snare, { 4, 8 }, 0.6f }, { Drum::Hat, everyTriplet, 0.25f } }, 2,
            true },
        { "a bar of 3/4, kicks on one and the and of two", 132.0, 48000,
            { { Drum::Kick, { 0, 6 }, 1.0f }, { Drum::Snare, { 4, 8 }, 0.6f }, { Drum::Hat, everySecond, 0.3f } }, 0,
            true },
    };
    for (const auto& c : cases) {
        // Twelve triplets of the beat of four are a bar of three at 3/4 of it.
        const double slower = 0.75 * c.bpm;
        std::vector<float> signal = analysistest::pattern(slower, 40.0, c.rate, c.parts, 12);
        if (c.plucksEvery > 0) {
            std::vector<double> plucks;
            const double triplet = 15.0 / slower;
            for (double at = 0.1; at < 39.0; at += c.plucksEvery * triplet)
                plucks.push_back(at);
            analysistest::addPlucks(signal, plucks, c.rate);
        }
        BeatDetection detection(static_cast<float>(c.rate), 58.0f, 195.0f);
        const double found = detect(detection, signal).bpm;
        const double tempo = c.inThree ? slower : c.bpm;
        // A bar of 3/4 reads its beat or twice it, as a DJ counts it.
        const double member = c.inThree && found > 1.5 * tempo ? found / 2.0 : found;
        EXPECT_NEAR(member, tempo, 0.04 * tempo) << c.name << " at " << c.bpm << " (read " << found << ")";
    }
}

TEST(PulseAnalysis, ABarOfThreeWithAKickOnTheAndOfTwoAndTheSnareOnThreeIsReadAtItsBeat)
{
    // A bar of 3/4 (twelve sixteenths) with a kick on one and on the "and"
    // of two and a snare on three: the kicks recur at half the bar, the beat
    // of a reading 2/3 as fast, which the windows vote for, and the bar's
    // half recurs as strongly as its whole. Its snare falls a third of that
    // beat after the kicks, on a beat of the bar. Read at 2/3 of the tempo
    // before. Beside it a 4/4 on triplets at that slower tempo, a kick on one
    // and three and a snare on two and four, which keeps its own.
    using analysistest::Drum;
    using analysistest::DrumPart;
    const std::vector<double> eighths = { 0, 2, 4, 6, 8, 10 };
    const std::vector<double> quarters = { 0, 4, 8 };
    const std::vector<double> sixteenths = { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 };
    const auto bar = [](const std::vector<double>& hats, float gain) {
        return std::vector<DrumPart> { { Drum::Kick, { 0, 6 }, 1.0f }, { Drum::Snare, { 8 }, 0.8f },
            { Drum::Hat, hats, gain } };
    };
    std::vector<double> triplets;
    for (int k = 0; k < 12; ++k)
        triplets.push_back(4.0 * k / 3.0);
    const std::vector<DrumPart> shuffle
        = { { Drum::Kick, { 0, 8 }, 1.0f }, { Drum::Snare, { 4, 12 }, 0.8f }, { Drum::Hat, triplets, 0.3f } };
    const struct {
        const char* name;
        double bpm;
        int rate;
        std::vector<DrumPart> parts;
        int steps;
    } cases[] = {
        { "hats on the eighths", 146.0, 44100, bar(eighths, 0.25f), 12 },
        { "hats on the eighths, faster", 158.0, 44100, bar(eighths, 0.25f), 12 },
        { "hats on the eighths at 48 kHz", 140.0, 48000, bar(eighths, 0.25f), 12 },
        { "hats on the beats", 152.0, 44100, bar(quarters, 0.3f), 12 },
        { "hats on the beats at 48 kHz", 164.0, 48000, bar(quarters, 0.3f), 12 },
        { "hats on every sixteenth", 150.0, 44100, bar(sixteenths, 0.2f), 12 },
        { "a 4/4 on triplets at two thirds", 100.0, 44100, shuffle, 16 },
        { "a 4/4 on triplets at two thirds at 48 kHz", 108.0, 48000, shuffle, 16 },
    };
    for (const auto& c : cases) {
        const std::vector<float> signal = analysistest::pattern(c.bpm, 30.0, c.rate, c.parts, c.steps);
        BeatDetection detection(static_cast<float>(c.rate), 58.0f, 195.0f);
        const double found = detect(detection, signal).bpm;
        EXPECT_NEAR(found, c.bpm, 0.04 * c.bpm) << c.name << " at " << c.bpm;
    }
}

TEST(PulseAnalysis, KicksAndSnaresOnTheBeatsKeepTheirTempoUnderNotesOnEveryTriplet)
{
    // A kick on one and three, a snare on two and four and a short plucked
    // note on every triplet eighth. The triplets are the sixteenths of a
    // reading 3/4 as fast, whose grid holds every hit, and the beat line of
    // all hits settles on any of the triplets: the kicks and snares, judged
    // against it, lay no more on the beats of their own tempo than on those
    // of the reading 3/2 as fast, and that reading was taken back (3/2 of
    // the tempo at 101-113 before).
    using analysistest::Drum;
    constexpr int rate = static_cast<int>(kRate);
    for (const double bpm : { 98.3, 101.3, 104.3, 107.3, 110.3, 113.3, 116.3, 119.3 }) {
        std::vector<float> signal = analysistest::pattern(
            bpm, 30.0, rate, { { Drum::Kick, { 0, 8 }, 0.6f }, { Drum::Snare, { 4, 12 }, 0.8f } });
        const double triplet = 20.0 / bpm;
        const auto length = static_cast<std::size_t>(0.3 * rate);
        for (double at = 0.1; at < 29.5; at += triplet) {
            const auto first = static_cast<std::size_t>(std::lround(at * rate));
            for (std::size_t i = 0; i < length && first + i < signal.size(); ++i) {
                const double s = static_cast<double>(i) / rate;
                signal[first + i] += static_cast<float>(0.5 * std::sin(2.0 * M_PI * 440.0 * s) * std::exp(-s / 0.07));
            }
        }
        BeatDetection detection(kRate, 58.0f, 195.0f);
        EXPECT_NEAR(detect(detection, signal).bpm, bpm, 0.04 * bpm) << bpm;
    }
}

TEST(PulseAnalysis, ASlowBeatInThreesIsReadInItsOwnFamily)
{
    // A shuffle or a 12/8 feel below the counted octave: hits on the beat
    // and on its last third, none on its half. Its half beat, the member
    // the meter is counted at, falls between the triplets, and the reading
    // 3/2 as fast, two triplets a beat, was taken (108 for 72, 120 for 80).
    // The beat reads itself or its double, the member nearest 120; the same
    // patterns at 96-128, counted at their beat, keep it.
    using analysistest::Drum;
    using analysistest::DrumPart;
    constexpr double kLast = 8.0 / 3.0; // the last third of a beat, in sixteenths
    std::vector<double> swung;
    std::vector<double> triplets;
    for (int beat = 0; beat < 4; ++beat) {
        swung.push_back(4.0 * beat);
        swung.push_back(4.0 * beat + kLast);
    }
    for (int k = 0; k < 12; ++k)
        triplets.push_back(4.0 * k / 3.0);
    const struct {
        const char* name;
        std::vector<DrumPart> parts;
    } cases[] = {
        { "swung hats over a backbeat",
            { { Drum::Kick, { 0, 8 }, 1.0f }, { Drum::Snare, { 4, 12 }, 0.8f }, { Drum::Hat, swung, 0.3f } } },
        { "loud swung hats over a backbeat",
            { { Drum::Kick, { 0, 8 }, 1.0f }, { Drum::Snare, { 4, 12 }, 0.8f }, { Drum::Hat, swung, 0.6f } } },
        { "a half-time shuffle",
            { { Drum::Kick, { 0 }, 1.0f }, { Drum::Snare, { 8 }, 0.8f }, { Drum::Hat, swung, 0.3f } } },
        { "every triplet, the beats accented",
            { { Drum::Kick, { 0, 8 }, 1.0f }, { Drum::Snare, { 4, 12 }, 0.8f }, { Drum::Hat, triplets, 0.3f },
                { Drum::Hat, { 0, 4, 8, 12 }, 0.3f } } },
    };
    for (const auto& c : cases) {
        for (const double bpm : { 64.0, 72.0, 80.0, 84.0, 96.0, 112.0, 128.0 }) {
            for (const int rate : { 44100, 48000 }) {
                const std::vector<float> signal = analysistest::pattern(bpm, 40.0, rate, c.parts);
                BeatDetection detection(static_cast<float>(rate), 58.0f, 195.0f);
                const float found = detect(detection, signal).bpm;
                const double member = found > 1.5 * bpm ? found / 2.0 : found;
                EXPECT_NEAR(member, bpm, 0.04 * bpm)
                    << c.name << " at " << bpm << ", " << rate << " (read " << found << ")";
            }
        }
    }
}

TEST(PulseAnalysis, ANoteFigureRepeatingEveryFourSlowerBeatsIsNoBeatOfItsOwn)
{
    // Plucked notes at uneven places of a loop four slower beats long (four
    // thirds of a bar) over weak drums: the loop's bar recurs more than the
    // drums' bar, but no slower beat is heard in it, so the drums' tempo holds.
    using analysistest::Drum;
    constexpr double kBpm = 124.0;
    const double loop = 16.0 / 3.0 * 60.0 / kBpm;
    std::vector<double> notes;
    for (double start = 0.1; start < 39.0; start += loop)
        for (const double at : { 0.0, 0.13, 0.29, 0.41, 0.58, 0.71, 0.86 })
            notes.push_back(start + at * loop);
    for (const int rate : { 44100, 48000 }) {
        std::vector<float> signal = analysistest::pattern(
            kBpm, 40.0, rate, { { Drum::Kick, { 0, 4, 8, 12 }, 0.65f }, { Drum::Hat, { 2, 6, 10, 14 }, 0.2f } });
        analysistest::addPlucks(signal, notes, rate);
        BeatDetection detection(static_cast<float>(rate), 58.0f, 195.0f);
        EXPECT_NEAR(detect(detection, signal).bpm, kBpm, 0.04 * kBpm) << "at " << rate;
    }
}

// The tempo of the least-squares line through the beats played.
double meanTempoOf(const std::vector<double>& played)
{
    const double n = static_cast<double>(played.size());
    double k = 0.0;
    double t = 0.0;
    for (std::size_t i = 0; i < played.size(); ++i) {
        k += static_cast<double>(i) / n;
        t += played[i] / n;
    }
    double kk = 0.0;
    double kt = 0.0;
    for (std::size_t i = 0; i < played.size(); ++i) {
        kk += (static_cast<double>(i) - k) * (static_cast<double>(i) - k);
        kt += (static_cast<double>(i) - k) * (played[i] - t);
    }
    return 60.0 * kk / kt;
}

TEST(BeatDetection, ATempoRampReadsAsItsMeanAtEveryRateWhateverPlaysBeforeTheDrums)
{
    // Notes plucked freely, no beat, over the first eight seconds.
    std::vector<double> rubato;
    Lcg random(11);
    for (double t = 0.2; t < 7.8; t += 0.3 + 0.65 * random.next())
        rubato.push_back(t);
    const struct {
        const char* name;
        int beats;
        double start; // of the drums (seconds)
        std::vector<double> plucks;
    } cases[] = {
        { "drums from the start", 96, 0.1, {} },
        { "128 beats, drums from the start", 128, 0.1, {} },
        { "one note plucked 0.4 beat before the drums", 128, 2.0, { 2.0 - 0.4 * 0.5 } },
        { "a rubato intro", 128, 8.1, rubato },
    };
    for (const auto& c : cases) {
        std::vector<double> played = analysistest::rampBeats(120.0, 128.0, c.beats, c.start);
        played.pop_back();
        const double truth = meanTempoOf(played);
        std::vector<float> found;
        for (const int rate : { 44100, 48000 }) {
            std::vector<float> signal = analysistest::drumsRamp(120.0, 128.0, c.beats, rate, c.start);
            analysistest::addPlucks(signal, c.plucks, rate);
            BeatDetection detection(static_cast<float>(rate), 90.0f);
            found.push_back(detect(detection, signal).bpm);
            EXPECT_NEAR(found.back(), truth, 0.05) << c.name << " at " << rate;
        }
        EXPECT_NEAR(found[0], found[1], 0.02f) << c.name << ": the copies agree";
    }
}

TEST(DownbeatEstimation, MovesAnInPhaseBeatOntoTheFirstCandidate)
{
    // The first candidate at 67 000 (phase 850 at 120 BPM).
    const BeatCandidates candidates(events({ at(67000), at(67000 + 88200), at(400000) }), kRate);
    EXPECT_FLOAT_EQ(DownbeatEstimation::estimateDownbeat(candidates, 22050, 882.0f, 900.0f), 67050.0f);
    EXPECT_FLOAT_EQ(DownbeatEstimation::estimateDownbeat(candidates, 22050, 882.0f, 12000.0f), 12000.0f);
    const BeatDetection detection(kRate, 58.0f);
    EXPECT_FLOAT_EQ(detection.roundDownbeat(67050.0f, 120.0f), 67050.0f) << "900 is more than 793.8 from a beat line";
    // Two events make at most one candidate: no phase entries, downbeat 0.
    EXPECT_FLOAT_EQ(DownbeatEstimation::estimate(BeatCandidates(events({ at(1000), at(30000) }), kRate), 120.0f), 0.0f);
}

TEST(DownbeatEstimation, WhenBeatsAndOffbeatsWeighAlikeTheFirstStrongHitTellsTheBeat)
{
    // 64 beats at 120 BPM and the offbeats between them (from a given beat
    // on); the first strong hit may be the first beat or come before it.
    // The offbeats' share of the weight is bracketed around four fifths, and
    // the first hit is either struck harder than the beats a bar later or not.
    constexpr std::uint32_t kBeat = 22050;
    const struct {
        const char* name;
        float beats; // the weight of each beat
        float offbeats;
        std::uint64_t offbeatsFrom; // the first beat followed by an offbeat
        std::uint64_t firstHit; // offset from the first beat, 0 for the first beat itself
        float firstWeight;
        std::uint64_t phase; // of the beats
        bool beatFound; // or else the offbeat
    } cases[] = {
        { "alike, the first beat struck hard, the bars it opens on the beats", 0.85f, 1.0f, 8, 0, 2.0f, 1000, true },
        { "alike, the first beat struck hard, the bars it opens lean to the offbeats", 0.85f, 1.0f, 0, 0, 2.0f, 1000,
            false },
        { "alike, the offbeats heavier, the first beat's hit opening every bar", 0.85f, 1.0f, 0, 0, 1.2f, 1000, true },
        { "beats clearly heavier, the first offbeat struck hard", 1.0f, 0.5f, 0, kBeat / 2, 3.0f, 1000, true },
        { "alike, the first strong hit a sixteenth off the beat", 0.85f, 1.0f, 0, kBeat / 4, 3.0f, 1000, false },
        { "alike, beats a little heavier, a loud pickup half a beat before the first", 1.0f, 0.85f, 0, kBeat / 2, 3.0f,
            1000, true },
        { "the beats three quarters of the offbeats: the weight decides", 0.635f, 1.0f, 8, 0, 2.0f, 1000, false },
        { "the beats 0.85 of the offbeats: the first beat decides", 0.724f, 1.0f, 8, 0, 2.0f, 1000, true },
        { "all alike, no hit stands out: the weighted choice", 1.0f, 1.0f, 0, 0, 1.0f, kBeat / 2, true },
    };
    for (const auto& c : cases) {
        const std::uint64_t start = 2 * kBeat + c.phase;
        RmsEventCollection hits;
        if (c.firstHit != 0)
            hits.insert(at(start + c.firstHit - kBeat, 0, c.firstWeight));
        for (std::uint64_t k = 0; k < 64; ++k) {
            hits.insert(at(start + k * kBeat, 0, k == 0 && c.firstHit == 0 ? c.firstWeight : c.beats));
            if (k >= c.offbeatsFrom)
                hits.insert(at(start + k * kBeat + kBeat / 2, 0, c.offbeats));
        }
        const BeatCandidates candidates(hits, kRate);
        const BpmBeatCandidates bpmCandidates = candidates.getCandidatesForBpm(120.0f, 6);
        const float beat = DownbeatEstimation::estimateBeat(candidates, bpmCandidates, kBeat, 0.02f * kRate);
        const float expected = static_cast<float>((c.phase + (c.beatFound ? 0 : kBeat / 2)) % kBeat);
        EXPECT_NEAR(std::fmod(beat, static_cast<float>(kBeat)), expected, 0.005f * kRate) << c.name;
    }
}

TEST(DownbeatEstimation, AKickOpeningTheTrackTellsTheBeatWhereBassAndHatsOutweighTheKicks)
{
    // 64 kicks at 120 BPM (bands 32 Hz to 1 kHz), each offbeat a bass note
    // and an open hi-hat together, heavier than the kick; the track's first
    // strong hit opens it on the first beat, a little harder than the rest.
    constexpr std::uint32_t kBeat = 22050;
    constexpr std::uint64_t kPhase = 1000;
    const std::vector<std::uint32_t> kick { 0, 1, 2, 3, 4, 5 };
    const std::vector<std::uint32_t> bassNote { 0, 1 };
    const struct {
        const char* name;
        float kicks; // each kick's weight, the offbeats weighing 1
        std::vector<std::uint32_t> firstBands; // of the first hit
        bool beatFound; // or else the offbeat
    } cases[] = {
        { "the kicks 0.7 of the offbeats, a kick first", 0.7f, kick, true },
        { "the kicks 0.55 of the offbeats, a kick first", 0.55f, kick, true },
        { "the kicks 0.7 of the offbeats, a kick without its click first", 0.7f, { 0, 1, 2, 3, 4 }, true },
        { "the kicks 0.7 of the offbeats, a bass note first", 0.7f, bassNote, false },
        { "the kicks under half the offbeats: the weight decides", 0.4f, kick, false },
    };
    const auto hit
        = [](RmsEventCollection& hits, std::uint64_t location, const std::vector<std::uint32_t>& bands, float weight) {
              for (const std::uint32_t band : bands)
                  hits.insert(at(location, band, weight / static_cast<float>(bands.size())));
          };
    for (const auto& c : cases) {
        const std::uint64_t start = 2 * kBeat + kPhase;
        RmsEventCollection hits;
        hit(hits, start, c.firstBands, 1.2f);
        for (std::uint64_t k = 0; k < 64; ++k) {
            if (k > 0)
                hit(hits, start + k * kBeat, kick, c.kicks);
            hit(hits, start + k * kBeat + kBeat / 2, { 0, 1, 7, 8 }, 1.0f);
        }
        const BeatCandidates candidates(hits, kRate);
        const BpmBeatCandidates bpmCandidates = candidates.getCandidatesForBpm(120.0f, 6);
        const float beat = DownbeatEstimation::estimateBeat(candidates, bpmCandidates, kBeat, 0.02f * kRate);
        const float expected = static_cast<float>((kPhase + (c.beatFound ? 0 : kBeat / 2)) % kBeat);
        EXPECT_NEAR(std::fmod(beat, static_cast<float>(kBeat)), expected, 0.005f * kRate) << c.name;
    }
}

TEST(DownbeatEstimation, TheFirstStrongHitsBarTellsTheBeatOnlyFromTheBeatsOrHalfBeatsOfTheLine)
{
    // 64 beats at 120 BPM and their offbeats, one weighing more than the
    // other, and a hit recurring in the first beat of every bar; the track's
    // first hit, struck hard, opens the first bar. Its bar outweighs the
    // weighted line's but the track's beats do not.
    constexpr std::uint32_t kBeat = 22050;
    constexpr std::uint64_t kPhase = 1000;
    const struct {
        const char* name;
        float beats;
        float offbeats;
        std::uint64_t recurring; // offset in the first beat of each bar, with the first hit
        float recurringWeight;
        std::uint64_t expected; // offset from the beats
    } cases[] = {
        { "the offbeats heavier, the first hit on a beat: the beat", 0.85f, 1.0f, 0, 0.0f, 0 },
        { "the beats heavier, the first hit on an offbeat: the offbeat", 1.0f, 0.85f, kBeat / 2, 0.0f, kBeat / 2 },
        { "the beats heavier, the first hit a late sixteenth: the beats", 1.0f, 0.85f, kBeat * 3 / 10, 1.2f, 0 },
    };
    for (const auto& c : cases) {
        const std::uint64_t start = 2 * kBeat + kPhase;
        RmsEventCollection hits;
        hits.insert(at(kPhase + c.recurring, 0, 3.0f));
        for (std::uint64_t k = 0; k < 64; ++k) {
            hits.insert(at(start + k * kBeat, 0, c.beats));
            hits.insert(at(start + k * kBeat + kBeat / 2, 0, c.offbeats));
            if (c.recurringWeight > 0.0f && (2 + k) % 4 == 0)
                hits.insert(at(start + k * kBeat + c.recurring, 0, c.recurringWeight));
        }
        const BeatCandidates candidates(hits, kRate);
        const float beat = DownbeatEstimation::estimateBeat(
            candidates, candidates.getCandidatesForBpm(120.0f, 6), kBeat, 0.02f * kRate);
        EXPECT_NEAR(std::fmod(beat, static_cast<float>(kBeat)), static_cast<float>(kPhase + c.expected), 0.005f * kRate)
            << c.name;
    }
}

TEST(DownbeatEstimation, AnOffbeatOpeningTheTrackMovesTheBeatOnlyWhenItsPlaceInTheBarOutweighsEveryBeat)
{
    // 64 beats at 120 BPM with an offbeat after each, the first beat of each
    // bar struck harder. The track opens on a hard offbeat, and that offbeat
    // recurs in every bar a little harder than the others: a pickup, not the
    // beat, unless its place in the bar outweighs the bar's heaviest beat,
    // wherever the bars start against the track's start.
    constexpr std::uint32_t kBeat = 22050;
    constexpr std::uint64_t kPhase = 1000;
    const struct {
        const char* name;
        float beats;
        float barBeat; // the weight of the first beat of each bar
        std::uint64_t barBeatFrom; // the beat (0 to 3) that opens the bars
        float offbeats; // but the pickup's
        float expected; // offset from the beats
    } cases[] = {
        { "the bar's first beat heavy, the pickup after its third beat", 0.5f, 2.0f, 0, 0.45f, 0.0f },
        { "the bar's first beat heavy, the pickup after it", 0.5f, 2.0f, 2, 0.45f, 0.0f },
        { "the pickup's place outweighing every beat: the offbeat", 0.5f, 0.5f, 0, 0.4f, kBeat / 2.0f },
    };
    for (const auto& c : cases) {
        const std::uint64_t start = 2 * kBeat + kPhase;
        RmsEventCollection hits;
        hits.insert(at(start - 3 * kBeat / 2, 0, 3.0f));
        for (std::uint64_t k = 0; k < 64; ++k) {
            hits.insert(at(start + k * kBeat, 0, k % 4 == c.barBeatFrom ? c.barBeat : c.beats));
            hits.insert(at(start + k * kBeat + kBeat / 2, 0, k % 4 == 2 ? 0.6f : c.offbeats));
        }
        const BeatCandidates candidates(hits, kRate);
        const float beat = DownbeatEstimation::estimateBeat(
            candidates, candidates.getCandidatesForBpm(120.0f, 6), kBeat, 0.02f * kRate);
        EXPECT_NEAR(std::fmod(beat, static_cast<float>(kBeat)), static_cast<float>(kPhase) + c.expected, 0.005f * kRate)
            << c.name;
    }
}

TEST(DownbeatEstimation, PositionHelpers)
{
    EXPECT_TRUE(DownbeatEstimation::positionsAreClose(10.0f, 990.0f, 1000.0f, 30.0f)) << "across the wrap";
    EXPECT_FALSE(DownbeatEstimation::positionsAreClose(10.0f, 500.0f, 1000.0f, 30.0f));
    EXPECT_FLOAT_EQ(DownbeatEstimation::getClosestWrappedLocation(10.0f, 990.0f, 1000.0f), 1010.0f);
    EXPECT_FLOAT_EQ(DownbeatEstimation::getClosestWrappedLocation(990.0f, 10.0f, 1000.0f), -10.0f);
    EXPECT_FLOAT_EQ(DownbeatEstimation::getClosestWrappedLocation(400.0f, 500.0f, 1000.0f), 400.0f);
    const auto empty = DownbeatEstimation::firstStrongEvent(BeatCandidatesSet(), 22050, 882.0f);
    EXPECT_FLOAT_EQ(empty.position + empty.beatScore + empty.barScore, 0.0f);
    EXPECT_TRUE(std::isnan(DownbeatEstimation::candidatesMean(BeatCandidatesSet(), 22050, 0.0f, 882.0f).position));
    // The bass event is the first candidate touching bands 0 to 3.
    const BeatCandidates candidates(events({ at(1000, 7), at(20000, 3), at(40000, 8), at(90000, 1) }), kRate);
    EXPECT_FLOAT_EQ(DownbeatEstimation::firstBassEvent(candidates.getAll(), 22050, 882.0f).position, 20000.0f);
    EXPECT_FLOAT_EQ(DownbeatEstimation::firstEvent(candidates.getAll(), 22050, 882.0f).position, 1000.0f);
}

TEST(TempoOctave, ListsTheOctavesInsideTheRange)
{
    const struct {
        float bpm;
        float min;
        float max;
        std::vector<float> octaves;
    } cases[] = {
        { 87.0f, 58.0f, 195.0f, { 87.0f, 174.0f } },
        { 87.0f, 78.0f, 155.0f, { 87.0f } },
        { 60.0f, 58.0f, 195.0f, { 60.0f, 120.0f } },
        { 97.5f, 58.0f, 195.0f, { 97.5f, 195.0f } },
        { 100.0f, 58.0f, 195.0f, { 100.0f } },
        { NAN, 58.0f, 195.0f, {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ(TempoOctave::octaves(c.bpm, { c.min, c.max }), c.octaves) << c.bpm;
}

// A drum pattern of sixteen steps a bar at `bpm`, played for 16 bars from
// 5000 samples: each hit a candidate of its own.
struct Hit {
    int step;
    float rms;
};

constexpr std::uint64_t kEnd = 5000000; // beyond the last hit of every pattern

BeatCandidates drumPattern(float bpm, const std::vector<Hit>& hits)
{
    RmsEventCollection collection;
    const double step = 15.0 * kRate / bpm;
    for (int bar = 0; bar < 16; ++bar)
        for (const Hit& h : hits)
            collection.insert(at(5000 + static_cast<std::uint64_t>((bar * 16 + h.step) * step), 1, h.rms, bpm));
    collection.insert(at(5000 + static_cast<std::uint64_t>(16 * 16 * step), 1, 1.0f, bpm));
    return BeatCandidates(collection, kRate);
}

TEST(TempoOctave, ChoosesTheOctaveThatTheHitsBetweenBeatsSupport)
{
    const struct {
        const char* name;
        float bpm; // the pattern's tempo
        std::initializer_list<Hit> hits;
        float estimate; // the one-octave estimate
        Range<float> allowed;
        float chosen;
    } cases[] = {
        { "four to the floor", 120.0f, { { 0, 1.0f }, { 4, 1.0f }, { 8, 1.0f }, { 12, 1.0f } }, 60.0f,
            { 58.0f, 195.0f }, 120.0f },
        { "backbeat, hats on the eighths", 118.0f,
            { { 0, 1.3f }, { 2, 0.3f }, { 4, 0.6f }, { 6, 0.3f }, { 8, 1.3f }, { 10, 0.3f }, { 12, 0.6f },
                { 14, 0.3f } },
            59.0f, { 58.0f, 195.0f }, 118.0f },
        { "ballad: soft hats on the eighths", 72.0f,
            { { 0, 1.0f }, { 2, 0.05f }, { 4, 0.8f }, { 6, 0.05f }, { 8, 1.0f }, { 10, 0.05f }, { 12, 0.8f },
                { 14, 0.05f } },
            72.0f, { 58.0f, 195.0f }, 72.0f },
        { "half time, hats on the eighths", 140.0f,
            { { 0, 1.3f }, { 2, 0.3f }, { 4, 0.3f }, { 6, 0.3f }, { 8, 1.1f }, { 10, 0.3f }, { 12, 0.3f },
                { 14, 0.3f } },
            70.0f, { 58.0f, 195.0f }, 140.0f },
        { "syncopated kick", 87.5f, { { 0, 1.0f }, { 4, 0.8f }, { 10, 1.0f }, { 12, 0.8f } }, 87.5f, { 58.0f, 195.0f },
            87.5f },
        { "a groove playing three of the half beats and two beats", 90.0f,
            { { 0, 1.0f }, { 2, 0.5f }, { 6, 0.6f }, { 8, 0.9f }, { 10, 0.5f } }, 90.0f, { 58.0f, 195.0f }, 90.0f },
        { "kicks between snares", 174.0f, { { 0, 1.0f }, { 4, 0.6f }, { 10, 1.0f }, { 12, 0.6f } }, 87.0f,
            { 58.0f, 195.0f }, 174.0f },
        { "only one octave allowed", 174.0f, { { 0, 1.0f }, { 4, 0.6f }, { 10, 1.0f }, { 12, 0.6f } }, 87.0f,
            { 78.0f, 155.0f }, 87.0f },
        { "half time: nothing between", 140.0f, { { 0, 1.0f }, { 8, 0.8f } }, 70.0f, { 58.0f, 195.0f }, 140.0f },
        { "nothing between, far from 120", 90.0f, { { 0, 1.0f }, { 4, 0.8f }, { 8, 1.0f }, { 12, 0.8f } }, 90.0f,
            { 58.0f, 195.0f }, 90.0f },
    };
    for (const auto& c : cases) {
        const BeatCandidates hits = drumPattern(c.bpm, c.hits);
        EXPECT_FLOAT_EQ(TempoOctave::choose(hits, hits, c.estimate, c.allowed, kEnd), c.chosen) << c.name;
    }
}

TEST(TempoOctave, TheBeatCarryingHitsTellWhetherTheHalfBeatsAreThePulse)
{
    // A slow groove: kick on 1, snares on 2 and 4, soft hi-hats on the eighths
    // and sixteenths; beat 3 has only a hat too soft to be heard among the
    // hits that carry the beat. All hits together play the half beats more
    // regularly than the beats; the kicks and snares do not.
    const BeatCandidates all = drumPattern(96.0f,
        { { 0, 1.0f }, { 1, 0.05f }, { 2, 0.3f }, { 3, 0.05f }, { 4, 0.8f }, { 5, 0.05f }, { 6, 0.3f }, { 7, 0.05f },
            { 9, 0.05f }, { 10, 0.3f }, { 11, 0.05f }, { 12, 0.8f }, { 13, 0.05f }, { 14, 0.3f }, { 15, 0.05f } });
    const BeatCandidates carrying = drumPattern(96.0f, { { 0, 1.0f }, { 4, 0.8f }, { 12, 0.8f } });
    const Range<float> allowed { 58.0f, 195.0f };
    EXPECT_FLOAT_EQ(TempoOctave::choose(all, carrying, 96.0f, allowed, kEnd), 96.0f);
    EXPECT_FLOAT_EQ(TempoOctave::choose(all, all, 96.0f, allowed, kEnd), 192.0f)
        << "the hats alone would lift the beat";
    // Kicks on every half beat carry the pulse above.
    const BeatCandidates kicks = drumPattern(96.0f,
        { { 0, 1.0f }, { 2, 1.0f }, { 4, 1.0f }, { 6, 1.0f }, { 8, 1.0f }, { 10, 1.0f }, { 12, 1.0f }, { 14, 1.0f } });
    EXPECT_FLOAT_EQ(TempoOctave::choose(kicks, kicks, 96.0f, allowed, kEnd), 192.0f);
}

TEST(TempoOctave, TheReadingNearest120IsPreferredWhereTheHitsDoNotSpeakForTheOther)
{
    // Notes on every beat, a louder hit on every other one (the hits that
    // carry the beat): the notes fit the faster reading, the hits either.
    // The reading kept is the octave nearer 120 BPM by ratio: 153 against
    // 76.5, 161 against 80.5 and 168 against 84 keep the faster one, 172
    // against 86 the slower.
    const struct {
        float bpm; // the notes' pulse
        float chosen;
    } cases[] = { { 140.0f, 140.0f }, { 153.0f, 153.0f }, { 161.0f, 161.0f }, { 168.0f, 168.0f }, { 172.0f, 86.0f } };
    const Range<float> allowed { 58.0f, 195.0f };
    for (const auto& c : cases) {
        const BeatCandidates notes = drumPattern(c.bpm, { { 0, 1.0f }, { 4, 0.4f }, { 8, 1.0f }, { 12, 0.4f } });
        const BeatCandidates carrying = drumPattern(c.bpm, { { 0, 1.0f }, { 8, 1.0f } });
        EXPECT_FLOAT_EQ(TempoOctave::choose(notes, carrying, c.bpm / 2.0f, allowed, kEnd), c.bpm) << c.bpm;
        EXPECT_FLOAT_EQ(TempoOctave::chooseAsDjReads(notes, carrying, c.bpm / 2.0f, allowed, kEnd), c.chosen) << c.bpm;
    }
}

TEST(TempoOctave, KicksOnEveryHalfBeatUnderALineAcrossTheBarLiftTheBeatWhenTheFasterBeatsAreSubdivided)
{
    // Four on the floor at 125 read at 62.5: kicks on every half beat, and
    // a louder line of dotted quarters across the bar (three against four)
    // on them, so that all hits together sound unevenly. Soft hats play
    // between the kicks.
    const std::vector<Hit> kicksAndLine
        = { { 0, 1.3f }, { 2, 0.3f }, { 4, 0.3f }, { 6, 1.3f }, { 8, 0.3f }, { 10, 0.3f }, { 12, 1.3f }, { 14, 0.3f } };
    std::vector<Hit> withHats = kicksAndLine;
    for (int step = 1; step < 16; step += 2)
        withHats.push_back({ step, 0.05f });
    const BeatCandidates kicks = drumPattern(62.5f,
        { { 0, 0.3f }, { 2, 0.3f }, { 4, 0.3f }, { 6, 0.3f }, { 8, 0.3f }, { 10, 0.3f }, { 12, 0.3f }, { 14, 0.3f } });
    const Range<float> allowed { 58.0f, 195.0f };
    EXPECT_FLOAT_EQ(TempoOctave::choose(drumPattern(62.5f, withHats), kicks, 62.5f, allowed, kEnd), 125.0f);
    // Nothing between the faster beats: the kicks' even half beats are those
    // of the slow groove.
    EXPECT_FLOAT_EQ(TempoOctave::choose(drumPattern(62.5f, kicksAndLine), kicks, 62.5f, allowed, kEnd), 62.5f);
}

TEST(TempoOctave, HalfBeatsAsStrongAsTheBeatsAmongTheHitsThatCarryThemCountThoughAllHitsHideThem)
{
    // A beat at 125 with an accent opening every second bar and claps as
    // strong on every half beat, after as many bars of soft hi-hats alone on
    // the beats. Among all hits the half beats play in only half the bars.
    constexpr float kBpm = 125.0f;
    constexpr int kIntroBars = 16;
    constexpr int kDrumBars = 16;
    const double step = 15.0 * kRate / kBpm;
    const auto hits = [&](bool withIntro) {
        RmsEventCollection collection;
        const auto hit = [&](int bar, int at, float rms) {
            collection.insert(::at(5000 + static_cast<std::uint64_t>((bar * 16 + at) * step), 1, rms, kBpm));
        };
        for (int bar = 0; withIntro && bar < kIntroBars; ++bar)
            for (int beat = 0; beat < 16; beat += 4)
                hit(bar, beat, 0.2f);
        for (int bar = kIntroBars; bar < kIntroBars + kDrumBars; ++bar) {
            for (int beat = 0; beat < 16; beat += 4)
                hit(bar, beat, beat == 0 && bar % 2 == 0 ? 1.5f : 0.5f);
            for (int half = 2; half < 16; half += 4)
                hit(bar, half, 0.4f);
        }
        hit(kIntroBars + kDrumBars, 0, 1.0f);
        return BeatCandidates(collection, kRate);
    };
    const BeatCandidates all = hits(true);
    const BeatCandidates carrying = hits(false);
    const Range<float> allowed { 58.0f, 195.0f };
    EXPECT_FLOAT_EQ(TempoOctave::choose(all, carrying, kBpm, allowed, kEnd), kBpm);
    EXPECT_FLOAT_EQ(TempoOctave::choose(carrying, carrying, kBpm, allowed, kEnd), kBpm);
}

TEST(TempoOctave, QuietHitsThatLoseTheBeatsLeaveTheOctaveToTheHitsThatCarryThem)
{
    // A one drop at 66 BPM: kick and rim on the third beat, hats on the
    // eighths. Its quiet hits kept only the drop (the soft hats crowded
    // into other hits): they play no beat between and would leave the
    // octave to the tempo nearer 120. The hits that carry the beat still
    // play the hats on the beats and between them.
    const BeatCandidates drop = drumPattern(66.0f, { { 8, 1.3f } });
    const BeatCandidates carrying = drumPattern(66.0f,
        { { 0, 0.3f }, { 2, 0.3f }, { 4, 0.3f }, { 6, 0.3f }, { 8, 1.3f }, { 10, 0.3f }, { 12, 0.3f }, { 14, 0.3f } });
    const Range<float> allowed { 58.0f, 195.0f };
    EXPECT_FLOAT_EQ(TempoOctave::choose(drop, carrying, 66.0f, allowed, kEnd), 66.0f);
    EXPECT_FLOAT_EQ(TempoOctave::choose(carrying, carrying, 66.0f, allowed, kEnd), 66.0f);
    // Quiet hits that lost the hats on the beats: only the drop and the hats
    // between are left. Alone they would lift the octave; the hits that carry
    // the beat keep it.
    const BeatCandidates someHats
        = drumPattern(66.0f, { { 8, 1.3f }, { 2, 0.3f }, { 6, 0.3f }, { 10, 0.3f }, { 14, 0.3f } });
    EXPECT_FLOAT_EQ(TempoOctave::choose(someHats, someHats, 66.0f, allowed, kEnd), 132.0f);
    EXPECT_FLOAT_EQ(TempoOctave::choose(someHats, carrying, 66.0f, allowed, kEnd), 66.0f);
    // Quiet hits playing as many beats as the carrying ones (two hats between
    // lost) are judged as they are: the octave stays.
    const BeatCandidates allBeats
        = drumPattern(66.0f, { { 0, 0.3f }, { 2, 0.3f }, { 4, 0.3f }, { 6, 0.3f }, { 8, 1.3f }, { 12, 0.3f } });
    EXPECT_FLOAT_EQ(TempoOctave::choose(allBeats, allBeats, 66.0f, allowed, kEnd), 66.0f);
    EXPECT_FLOAT_EQ(TempoOctave::choose(allBeats, carrying, 66.0f, allowed, kEnd), 66.0f);
}

TEST(TempoOctave, AOneDropWhoseHalfBarsDifferKeepsItsSlowBeat)
{
    // A one drop at 74 BPM with a bass line and a skank: every half beat is
    // played, none more than three times as loud as another, but the two
    // halves of the bar differ (the bass on 1, 2 and the "and" of 3, the
    // drop on 3). It is one bar at 74, not two at 148.
    const BeatCandidates drop = drumPattern(74.0f,
        { { 0, 0.45f }, { 2, 0.16f }, { 4, 0.33f }, { 6, 0.15f }, { 8, 0.42f }, { 10, 0.38f }, { 12, 0.15f },
            { 14, 0.23f } });
    const Range<float> allowed { 58.0f, 195.0f };
    EXPECT_FLOAT_EQ(TempoOctave::choose(drop, drop, 74.0f, allowed, kEnd), 74.0f);
    // The same levels repeated every half bar are a plain pulse at 148.
    const BeatCandidates pulse = drumPattern(74.0f,
        { { 0, 0.45f }, { 2, 0.16f }, { 4, 0.33f }, { 6, 0.15f }, { 8, 0.45f }, { 10, 0.16f }, { 12, 0.33f },
            { 14, 0.15f } });
    EXPECT_FLOAT_EQ(TempoOctave::choose(pulse, pulse, 74.0f, allowed, kEnd), 148.0f);
}

TEST(TempoOctave, CountsThePositionsPlayedBetweenBeats)
{
    const BeatCandidates kicks = drumPattern(120.0f, { { 0, 1.0f }, { 4, 1.0f }, { 8, 1.0f }, { 12, 1.0f } });
    EXPECT_EQ(TempoOctave::playedPositionsBetweenBeats(kicks, 60.0f, kEnd), 4) << "kicks between the beats of 60";
    EXPECT_EQ(TempoOctave::playedPositionsBetweenBeats(kicks, 120.0f, kEnd), 0);
    EXPECT_EQ(TempoOctave::playedPositionsBetweenBeats(BeatCandidates(RmsEventCollection(), kRate), 60.0f, kEnd), 0);
    EXPECT_EQ(TempoOctave::playedPositionsBetweenBeats(kicks, NAN, kEnd), 0);
}

TEST(BeatPositions, CountsTheSubdivisionsOfTheBeats)
{
    // 140 BPM, 16 bars: kick and snare on the beats, soft hats between them
    // at steps 2 and 10; `between(bar)` says whether the bar plays them.
    const auto pattern = [](const std::function<bool(int)>& between, float hat) {
        RmsEventCollection collection;
        const double step = 15.0 * kRate / 140.0;
        for (int bar = 0; bar < 16; ++bar) {
            for (const int s : { 0, 4, 8, 12 })
                collection.insert(at(5000 + static_cast<std::uint64_t>((bar * 16 + s) * step), 1, 0.1f));
            if (between(bar))
                for (const int s : { 2, 10 })
                    collection.insert(at(5000 + static_cast<std::uint64_t>((bar * 16 + s) * step), 8, hat));
        }
        collection.insert(at(5000 + static_cast<std::uint64_t>(256 * step), 1, 0.1f));
        return BeatCandidates(collection, kRate);
    };
    const double beat = 60.0 * kRate / 140.0;
    const struct {
        const char* name;
        std::function<bool(int)> between;
        float hat;
        int strong;
        int any;
    } cases[] = {
        { "every bar", [](int) { return true; }, 0.05f, 2, 2 },
        { "far quieter than the beats", [](int) { return true; }, 0.02f, 0, 2 },
        { "dropping out in noise", [](int bar) { return bar % 3 != 0 && bar != 4; }, 0.05f, 2, 2 },
        { "every other bar", [](int bar) { return bar % 2 == 0; }, 0.05f, 0, 0 },
        { "never", [](int) { return false; }, 0.05f, 0, 0 },
    };
    for (const auto& c : cases) {
        const BeatCandidates candidates = pattern(c.between, c.hat);
        EXPECT_EQ(BeatPositions::subdivisions(candidates, beat, 5000.0, true), c.strong) << c.name;
        EXPECT_EQ(BeatPositions::subdivisions(candidates, beat, 5000.0, false), c.any) << c.name;
    }
}

TEST(BeatPositions, MovesADownbeatCaughtBySyncopatedHitsOntoTheBeat)
{
    // A break at 100 BPM: kicks on steps 0, 6 and 10, snares on 4 and 12.
    const BeatCandidates breakbeat
        = drumPattern(100.0f, { { 0, 1.0f }, { 4, 0.5f }, { 6, 1.0f }, { 10, 1.0f }, { 12, 0.5f } });
    // Four on the floor with a syncopated kick on step 6.
    const BeatCandidates floor
        = drumPattern(100.0f, { { 0, 1.0f }, { 4, 1.0f }, { 6, 1.0f }, { 8, 1.0f }, { 12, 1.0f } });
    const float beat = 60.0f * kRate / 100.0f;
    const auto onBeat = BeatPositions::played(breakbeat, beat, 5000.0);
    EXPECT_EQ(BeatPositions::countOnBeats(onBeat), 3);
    EXPECT_EQ(BeatPositions::countBetweenBeats(onBeat), 2);
    const struct {
        const char* name;
        const BeatCandidates& candidates;
        float downbeat;
        float expected;
    } cases[] = {
        { "break on the beat: kept", breakbeat, 5000.0f, 5000.0f },
        // Three positions between the beats against two on them: too close to move.
        { "break on the kick of step 6", breakbeat, 5000.0f + 1.5f * beat, 5000.0f + 1.5f * beat },
        { "floor on the beat: kept", floor, 5000.0f, 5000.0f },
        { "floor on the offbeat: moved", floor, 5000.0f + 0.5f * beat, 5000.0f + beat },
        { "floor, the move wraps into the first bar", floor, 5000.0f + 3.5f * beat, 5000.0f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR(BeatPositions::onTheBeat(c.candidates, 100.0f, c.downbeat), c.expected, 1.0f) << c.name;
    EXPECT_FLOAT_EQ(BeatPositions::onTheBeat(breakbeat, NAN, 1234.0f), 1234.0f);
    EXPECT_FLOAT_EQ(BeatPositions::onTheBeat(BeatCandidates(RmsEventCollection(), kRate), 100.0f, 1234.0f), 1234.0f);
}

TEST(BeatPositions, MovesABeatLineCaughtByABrokenKickOntoTheBackbeat)
{
    // 16 bars at 120 BPM from sample 5000: a kick sounds in the lowest bands,
    // a clap's crack in those of 1 and 2 kHz.
    const double step = 15.0 * kRate / 120.0;
    const auto bars = [&](std::initializer_list<int> kicks, std::initializer_list<int> claps) {
        RmsEventCollection events;
        for (int bar = 0; bar < 16; ++bar) {
            for (const int k : kicks)
                for (const std::uint32_t band : { 0u, 1u, 2u })
                    events.insert(at(5000 + static_cast<std::uint64_t>((bar * 16 + k) * step), band, 1.0f, 120.0f));
            for (const int c : claps)
                for (const std::uint32_t band : { 5u, 6u })
                    events.insert(at(5000 + static_cast<std::uint64_t>((bar * 16 + c) * step), band, 0.6f, 120.0f));
        }
        events.insert(at(5000 + static_cast<std::uint64_t>(256 * step), 0, 1.0f, 120.0f));
        return BeatCandidates(events, kRate);
    };
    const BeatCandidates broken = bars({ 0, 3, 6, 11, 14 }, { 4, 12 });
    // Claps played with the kicks on two and four: no crack of their own.
    const BeatCandidates house = bars({ 0, 4, 8, 12 }, {});
    const auto s = [&](double steps) { return static_cast<float>(5000.0 + steps * step); };
    const struct {
        const char* name;
        const BeatCandidates& candidates;
        float downbeat;
        float expected;
    } cases[] = {
        { "on the beat: kept", broken, s(0), s(0) },
        { "half a beat off, on the kick of step 6", broken, s(6), s(0) },
        { "a sixteenth off, on the kick of step 3", broken, s(3), s(0) },
        { "in a later bar: onto the same bar lines", broken, s(16 + 6), s(32) },
        { "no cracks: kept", house, s(2), s(2) },
    };
    for (const auto& c : cases)
        EXPECT_NEAR(BeatPositions::onTheBackbeat(c.candidates, 120.0f, c.downbeat), c.expected, 1.0f) << c.name;
    EXPECT_FLOAT_EQ(BeatPositions::onTheBackbeat(broken, NAN, 1234.0f), 1234.0f);
    EXPECT_FLOAT_EQ(BeatPositions::onTheBackbeat(broken, 120.0f, INFINITY), INFINITY);
    EXPECT_FLOAT_EQ(
        BeatPositions::onTheBackbeat(BeatCandidates(RmsEventCollection(), kRate), 120.0f, 1234.0f), 1234.0f);
}

TEST(BeatPositions, PlacesTheBeatsWhereTheDrumsPlayInFull)
{
    // 120 BPM, one bar 88 200 samples: per bar, loud kicks on the beats or
    // soft chord stabs on the offbeats.
    const std::uint64_t bar = 88200;
    const auto track = [bar](const std::vector<bool>& drums) {
        RmsEventCollection collection;
        for (std::size_t b = 0; b < drums.size(); ++b)
            for (int beat = 0; beat < 4; ++beat) {
                const std::uint64_t start = 5000 + b * bar + static_cast<std::uint64_t>(beat) * bar / 4;
                collection.insert(drums[b] ? at(start, 1, 1.0f) : at(start + bar / 8, 4, 0.1f));
            }
        collection.insert(at(5000 + drums.size() * bar, 1, 1.0f));
        return collection;
    };
    const auto offbeats = [bar](const RmsEventCollection& events) {
        int count = 0;
        for (const RmsEvent& e : events)
            count += (e.location - 5000) % (bar / 4) != 0;
        return count;
    };
    std::vector<bool> breakdown(8, true);
    breakdown.insert(breakdown.end(), 8, false);
    breakdown.insert(breakdown.end(), 8, true);
    std::vector<bool> entering(12, true);
    entering[0] = false;
    entering[6] = false;
    const struct {
        const char* name;
        std::vector<bool> drums;
        int offbeatsLeft;
    } cases[] = {
        { "a breakdown of stabs alone: left out", breakdown, 0 },
        { "single quiet bars: kept", entering, 8 },
        { "no drums at all: everything kept", std::vector<bool>(12, false), 48 },
    };
    for (const auto& c : cases) {
        const RmsEventCollection events = track(c.drums);
        const RmsEventCollection full = BeatPositions::inFullBars(events, BeatCandidates(events, kRate), 120.0f);
        EXPECT_EQ(offbeats(full), c.offbeatsLeft) << c.name;
    }
    // Without the breakdown's stabs the beat line lies on the kicks.
    const RmsEventCollection events = track(breakdown);
    const BeatCandidates full(BeatPositions::inFullBars(events, BeatCandidates(events, kRate), 120.0f), kRate);
    const float downbeat = DownbeatEstimation::estimate(full, 120.0f);
    EXPECT_NEAR(std::fmod(downbeat - 5000.0f, static_cast<float>(bar) / 4.0f), 0.0f, 900.0f);
    const RmsEventCollection none;
    EXPECT_TRUE(BeatPositions::inFullBars(none, BeatCandidates(none, kRate), 120.0f).empty());
    EXPECT_EQ(BeatPositions::inFullBars(events, BeatCandidates(events, kRate), NAN).size(), events.size());
}

TEST(BeatPositions, CentresTheBeatLineOnTheOnsetsAroundIt)
{
    // Kicks on the beats of 120 BPM from 5000 samples; a flam 30 ms after
    // the kick of every fourth beat, softer.
    const BeatCandidates kicks = drumPattern(120.0f, { { 0, 1.0f }, { 4, 1.0f }, { 8, 1.0f }, { 12, 1.0f } });
    const float ms = kRate / 1000.0f;
    const struct {
        const char* name;
        float downbeat;
        std::optional<float> expected;
    } cases[] = {
        { "on the kicks: kept", 5000.0f, 5000.0f },
        { "30 ms late: moved back", 5000.0f + 30.0f * ms, 5000.0f },
        { "20 ms early: moved on", 5000.0f - 20.0f * ms, 5000.0f },
        { "a beat later, 40 ms late", 5000.0f + 22050.0f + 40.0f * ms, 5000.0f + 22050.0f },
        { "100 ms away: no onset within reach", 5000.0f + 100.0f * ms, std::nullopt },
        { "half a beat away: none either", 5000.0f + 11025.0f, std::nullopt },
    };
    for (const auto& c : cases) {
        const std::optional<float> centred = BeatPositions::centredOnOnsets(kicks, 120.0f, c.downbeat);
        ASSERT_EQ(centred.has_value(), c.expected.has_value()) << c.name;
        if (c.expected) {
            EXPECT_NEAR(*centred, *c.expected, 1.0f * ms) << c.name;
        }
    }

    RmsEventCollection flams;
    for (int beat = 1; beat <= 64; ++beat) {
        const auto location = static_cast<std::uint64_t>(beat * 22050 - 300);
        flams.insert(at(location, 1, 1.0f, 120.0f));
        if (beat % 4 == 0)
            flams.insert(at(location + static_cast<std::uint64_t>(30.0f * ms), 1, 0.4f, 120.0f));
    }
    const BeatCandidates flammed(flams, kRate);
    EXPECT_NEAR(BeatPositions::centredOnOnsets(flammed, 120.0f, 22050.0f - 300.0f + 30.0f * ms).value_or(NAN),
        22050.0f - 300.0f, 1.0f * ms)
        << "the flams do not hold the line";
    EXPECT_NEAR(
        BeatPositions::centredOnOnsets(flammed, 120.0f, 100.0f).value_or(NAN), 4.0f * 22050.0f - 300.0f, 1.0f * ms)
        << "a line moved before the first sample wraps into the first bar";
    EXPECT_FLOAT_EQ(BeatPositions::centredOnOnsets(kicks, NAN, 1234.0f).value_or(NAN), 1234.0f);
    EXPECT_FALSE(BeatPositions::centredOnOnsets(BeatCandidates(RmsEventCollection(), kRate), 120.0f, 1234.0f))
        << "no candidates, none in reach";
}

TEST(BeatDetection, PlacesTheDownbeatOnTheOnsetsAndOntoAWholeBeatOnlyWhenNoneAreInReach)
{
    // Kicks on the beats of 120 BPM a little off the whole beats from the
    // first sample; the beat line handed over may lie off the kicks or far
    // from any hit.
    const BeatDetection detection(kRate, 78.0f);
    const float ms = kRate / 1000.0f;
    constexpr float kBeat = 22050.0f;
    const struct {
        const char* name;
        float kicksAt; // samples past a whole beat
        float line;
        float expected;
    } cases[] = {
        { "kicks 3 ms late, the line on them: onto the whole beat", 3.0f * ms, kBeat + 3.0f * ms, kBeat },
        { "kicks 3 ms late, the line 20 ms after them: onto the whole beat", 3.0f * ms, kBeat + 23.0f * ms, kBeat },
        { "kicks 10 ms late: the line stays on them", 10.0f * ms, kBeat + 25.0f * ms, kBeat + 10.0f * ms },
        { "kicks 10 ms early: the line stays on them", -10.0f * ms, kBeat, kBeat - 10.0f * ms },
        { "no hit in reach, the line 12 ms past a whole beat: onto it", kBeat / 2.0f, 2.0f * kBeat + 12.0f * ms,
            2.0f * kBeat },
        { "no hit in reach, the line 30 ms past a whole beat: kept", kBeat / 2.0f, 2.0f * kBeat + 30.0f * ms,
            2.0f * kBeat + 30.0f * ms },
        { "no hit in reach, a later bar: into the first", kBeat / 2.0f, 6.0f * kBeat + 10.0f * ms, 2.0f * kBeat },
        { "on kicks in a later bar: into the first", 10.0f * ms, 5.0f * kBeat + 10.0f * ms, kBeat + 10.0f * ms },
    };
    for (const auto& c : cases) {
        RmsEventCollection kicks;
        for (int beat = 1; beat <= 64; ++beat)
            kicks.insert(at(static_cast<std::uint64_t>(static_cast<float>(beat) * kBeat + c.kicksAt), 1, 1.0f));
        EXPECT_NEAR(detection.placedDownbeat(BeatCandidates(kicks, kRate), 120.0f, c.line), c.expected, 1.0f * ms)
            << c.name;
    }
}

TEST(BeatPositions, FindsTheTempoWhoseHalfBeatsHoldTheHits)
{
    // Hip-hop at 88 BPM: kicks three sixteenths apart (steps 7 and 10) lead
    // the distances between hits to 4/3 of the tempo, 117.3 (58.7 folded).
    const BeatCandidates hiphop
        = drumPattern(88.0f, { { 0, 1.0f }, { 4, 0.8f }, { 7, 1.0f }, { 10, 1.0f }, { 12, 0.8f } });
    EXPECT_GT(
        BeatPositions::shareOnHalfBeats(hiphop, 88.0f, kEnd), BeatPositions::shareOnHalfBeats(hiphop, 58.667f, kEnd));
    EXPECT_NEAR(BeatPositions::meterOf(hiphop, 58.667f, { 58.0f, 116.0f }, kEnd), 88.0f, 0.01f);
    // Kicks on every beat of 120: the estimate of 60 stands.
    const BeatCandidates kicks = drumPattern(120.0f, { { 0, 1.0f }, { 4, 1.0f }, { 8, 1.0f }, { 12, 1.0f } });
    EXPECT_FLOAT_EQ(BeatPositions::meterOf(kicks, 60.0f, { 58.0f, 116.0f }, kEnd), 60.0f);
    EXPECT_DOUBLE_EQ(BeatPositions::shareOnHalfBeats(BeatCandidates(RmsEventCollection(), kRate), 60.0f, kEnd), 0.0);
}

// Half-time drums at 147 BPM as played: the kick on 1 and the snare on 3 of
// each bar of the faster beat, a few other hits at steps and levels of the
// seed's choosing, each hit up to 12 ms early or late.
BeatCandidates playedHalfTime(std::uint32_t seed)
{
    Lcg random(seed);
    std::vector<Hit> hits = { { 0, 1.0f }, { 8, static_cast<float>(0.05 + 0.95 * random.next()) } };
    const int extra = 1 + static_cast<int>(seed % 5);
    for (int e = 0; e < extra; ++e)
        hits.push_back({ static_cast<int>(16.0 * random.next()), static_cast<float>(0.05 + 0.95 * random.next()) });
    RmsEventCollection collection;
    const double step = 15.0 * kRate / 147.0;
    for (int bar = 0; bar < 16; ++bar)
        for (const Hit& h : hits)
            collection.insert(at(
                static_cast<std::uint64_t>(5000.0 + (bar * 16 + h.step) * step + (random.next() - 0.5) * 0.024 * kRate),
                1, h.rms, 147.0f));
    return BeatCandidates(collection, kRate);
}

TEST(TempoOctave, AFasterOctaveIsJudgedOnTheSlowerOnesLineWhenThatHoldsMoreOfItsBeats)
{
    // Each seed a pattern of its own, read from the half-time estimate. The
    // first rows were found by trying 20 000 seeds for patterns whose faster
    // octave's own line settles between its beats, so that the faster octave
    // seemed unplayed: they pin those misses. The last rows read right on
    // either line.
    for (const std::uint32_t seed : { 54u, 224u, 324u, 454u, 689u, 864u, 1u, 2u }) {
        const BeatCandidates hits = playedHalfTime(seed);
        EXPECT_FLOAT_EQ(TempoOctave::choose(hits, hits, 73.5f, { 58.0f, 195.0f }, kEnd), 147.0f) << "seed " << seed;
    }
}

} // namespace
TEST(TempoRefinement, KeepsToTheKicksPastFaintHitsOffTheLine)
{
    // Two faint hits of an intro lie off the line of the first estimate, the
    // kicks a little before it and soft hats halfway between the kicks. A
    // walk through the track once took the slope through the two faint hits
    // and the first kick, off the kicks and onto the hats (119.46 and 119.50
    // BPM); the fit keeps to the kicks.
    const double period = 60.0 * kRate / 119.0;
    for (const double offset : { -2000.0, -2400.0, -2700.0 }) {
        RmsEventCollection hits;
        hits.insert(at(static_cast<std::uint64_t>(14 * period + 2347), 3, 0.02f));
        hits.insert(at(static_cast<std::uint64_t>(24 * period + 895), 3, 0.02f));
        Lcg lcg(5);
        for (int beat = 66; beat < 150; ++beat) {
            hits.insert(at(static_cast<std::uint64_t>(beat * period + offset + (lcg.next() - 0.5) * 200.0), 0, 1.0f));
            hits.insert(at(static_cast<std::uint64_t>(beat * period + period / 2 + offset), 7, 0.03f));
        }
        EXPECT_NEAR(TempoRefinement::refine(hits, kRate, 119.0f), 119.0f, 0.01f)
            << "kicks " << offset << " samples before the line";
    }
}

namespace
{
// Sparse hits of a piece whose beat plays in four parts apart, as a
// tracker's module plays it: on the beat (each up to a twentieth of a beat
// off) and, as many, anywhere in it, at levels of the seed's choosing.
RmsEventCollection sparseParts(std::uint32_t seed, double bpm)
{
    Lcg random(seed);
    const double period = 60.0 * kRate / bpm;
    RmsEventCollection hits;
    for (const auto& [from, to] : { std::pair { 40, 56 }, { 68, 100 }, { 112, 160 }, { 190, 200 } })
        for (int beat = from; beat < to; ++beat) {
            if (random.next() < 0.5)
                hits.insert(at(static_cast<std::uint64_t>((beat + (random.next() - 0.5) * 0.1) * period), 2,
                    static_cast<float>(0.3 + 0.7 * random.next())));
            if (random.next() < 0.4)
                hits.insert(at(static_cast<std::uint64_t>((beat + random.next()) * period), 1,
                    static_cast<float>(0.3 + 0.7 * random.next())));
        }
    return hits;
}
} // namespace

// The fit ends on one line from any start near it: sparse hits over parts
// apart lay it down slowly, and four rounds stopped short of it, so that
// estimates 0.15 BPM apart (as one copy of a tracker piece and its copy 36
// dB down, whose dither moved a hit across its trigger, started from) were
// refined up to 0.026 BPM apart.
TEST(TempoRefinement, EndsOnOneLineFromAnyStartNearIt)
{
    for (const std::uint32_t seed : { 18u, 29u, 30u, 33u, 4u }) {
        const RmsEventCollection hits = sparseParts(seed, 147.0);
        const float from = TempoRefinement::refine(hits, kRate, 147.0f);
        EXPECT_NEAR(from, 147.0f, 0.05f) << "seed " << seed;
        for (const float start : { 146.85f, 146.9f, 147.1f, 147.15f })
            EXPECT_NEAR(TempoRefinement::refine(hits, kRate, start), from, 0.002f)
                << "seed " << seed << ", from " << start;
    }
}

// A quieter copy strikes no note its loud copy has not: faint partials (2 to
// 6.4 kHz, 88 and 92 dB under full scale, under a held chord) that step up
// 10 or 11 dB for 0.15 s twice a second, a little less than a note's attack,
// and their 16-bit copies 24 and 36 dB down. There the partials lie at the
// copy's own noise, and taking that noise out of each bin left the level
// before each step under it, so that the copy 24 dB down rose further and
// struck up to 2 notes, and 23 played legato, where the loud copy struck none.
TEST(NoteOnsets, AQuietCopysFaintPartialsStrikeNoNoteTheLoudCopyHasNot)
{
    constexpr double kSeconds = 30.0;
    const std::vector<float> held = analysistest::chord({ 45, 57 }, kSeconds, static_cast<int>(kRate));
    const struct {
        double dbfs;
        double stepDb;
    } cases[] = { { -88.0, 10.0 }, { -88.0, 11.0 }, { -92.0, 11.0 } };
    for (const auto& c : cases) {
        const double level = std::pow(10.0, c.dbfs / 20.0);
        const double up = std::pow(10.0, c.stepDb / 20.0);
        std::vector<float> master(held.size());
        for (std::size_t i = 0; i < master.size(); ++i) {
            const double t = static_cast<double>(i) / kRate;
            double partials = 0.0;
            for (const double hz : { 2000.0, 2600.0, 3300.0, 4100.0, 5200.0, 6400.0 })
                partials += std::sin(2.0 * M_PI * hz * t);
            const double gain = std::fmod(t, 0.5) < 0.15 ? up : 1.0;
            master[i] = static_cast<float>(0.5 * held[i] + level * gain * partials);
        }
        for (const int down : { 0, 24, 36 }) {
            NoteOnsets notes(kRate);
            const std::vector<float> copy = down == 0 ? master : analysistest::sixteenBitCopy(master, down);
            notes.process(copy.data(), copy.size());
            EXPECT_EQ(notes.hits().size(), 0u) << c.dbfs << " dBFS, " << c.stepDb << " dB up, " << down << " dB down";
            EXPECT_EQ(notes.hits(NoteOnsets::kJoinedStrikeOverMean).size(), 0u)
                << c.dbfs << " dBFS, " << c.stepDb << " dB up, " << down << " dB down, played legato";
        }
    }
}
