#include "soundengine/stretch/rubberbandkit.h"

#include "testsupport/sanitizerbuild.h"
#include "ulvo/realtimescope.h"

#include <rubberband/RubberBandStretcher.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <cmath>
#include <string>
#include <vector>

namespace
{

constexpr double kRate = 44100.0;
constexpr double kPi = 3.14159265358979323846;

// Mono input made on demand: silence before `onset`, then a sine.
struct Sine {
    double frequency;
    double amplitude;
    long onset = 0;
    float at(long i) const
    {
        return i < onset ? 0.0f : static_cast<float>(amplitude * std::sin(2.0 * kPi * frequency * i / kRate));
    }
};

struct StretchRun {
    std::vector<float> output;
    long consumed = 0;
    // Output frames and input consumed when the output first passed 1 s.
    long markOutput = 0;
    long markConsumed = 0;
    // Input consumed per output frame after the mark.
    double consumedRatio = 0.0;
};

// Drives the kit as the stretch reader does: a first block, then block after
// block, each started, stepped and collected.
StretchRun stretch(RubberBandKit& kit, const Sine& sine, float stretchFactor, float pitch, long outputFrames)
{
    StretchRun run;
    std::vector<float> in(RubberBandKit::kMaxBlockFrames);
    std::vector<float> out(RubberBandKit::kMaxBlockFrames * 4);
    const float* inputs[1] = { in.data() };
    float* outputs[1] = { out.data() };
    kit.setStretchAndPitch(pitch, true, stretchFactor);
    long fed = 0;
    const auto fill = [&](std::int32_t n) {
        for (std::int32_t i = 0; i < n; ++i)
            in[static_cast<std::size_t>(i)] = sine.at(fed + i);
        fed += n;
    };
    std::int32_t n = kit.firstBlockFramesNeeded();
    fill(n);
    std::int32_t got = kit.processFirstBlock(inputs, n, outputs, static_cast<std::int32_t>(out.size()));
    run.output.insert(run.output.end(), out.begin(), out.begin() + got);
    while (static_cast<long>(run.output.size()) < outputFrames) {
        n = kit.nextBlockFramesNeeded();
        if (n > 0) {
            EXPECT_LE(n, kit.maxFramesNeeded());
            fill(n);
            EXPECT_EQ(kit.startBlock(inputs, n), 0);
            for (std::int32_t s = 0; s < kit.blockStepCount(); ++s)
                EXPECT_EQ(kit.processBlockStep(), 0);
        }
        got = kit.collectBlockOutput(outputs, static_cast<std::int32_t>(out.size()));
        run.output.insert(run.output.end(), out.begin(), out.begin() + got);
        if (run.markOutput == 0 && run.output.size() >= static_cast<std::size_t>(kRate)) {
            run.markOutput = static_cast<long>(run.output.size());
            run.markConsumed = kit.inputPosition();
        }
        if (n <= 0 && got == 0) {
            ADD_FAILURE() << "the kit neither asks nor gives";
            break;
        }
    }
    run.consumed = kit.inputPosition();
    run.consumedRatio = static_cast<double>(run.consumed - run.markConsumed)
        / static_cast<double>(static_cast<long>(run.output.size()) - run.markOutput);
    run.output.resize(static_cast<std::size_t>(outputFrames));
    return run;
}

// The strongest frequency in [lo, hi] of x from `from` on (Hann window, a
// direct transform at 0.05 Hz steps). Crossings would miss the stretcher's
// phase resets, which a listener does not hear as a change of pitch.
double power(const std::vector<double>& w, double f)
{
    // Goertzel's recurrence for one frequency.
    const double k = 2.0 * std::cos(2.0 * kPi * f / kRate);
    double s1 = 0.0;
    double s2 = 0.0;
    for (const double v : w) {
        const double s0 = v + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - k * s1 * s2;
}

// The Hann-windowed level of x at f, from `from` on.
double levelAt(const std::vector<float>& x, std::size_t from, double f)
{
    const std::size_t n = x.size() - from;
    std::vector<double> w(n);
    for (std::size_t i = 0; i < n; ++i)
        w[i] = x[from + i] * (0.5 - 0.5 * std::cos(2.0 * kPi * static_cast<double>(i) / static_cast<double>(n - 1)));
    return std::sqrt(power(w, f));
}

double peakFrequency(const std::vector<float>& x, std::size_t from, double lo, double hi)
{
    const std::size_t n = x.size() - from;
    std::vector<double> w(n);
    for (std::size_t i = 0; i < n; ++i)
        w[i] = x[from + i] * (0.5 - 0.5 * std::cos(2.0 * kPi * static_cast<double>(i) / static_cast<double>(n - 1)));
    // Whole hertz first, then 0.05 Hz around the best.
    const auto search = [&](double from, double to, double step) {
        double best = -1.0;
        double bestF = from;
        for (double f = from; f <= to; f += step) {
            const double p = power(w, f);
            if (p > best) {
                best = p;
                bestF = f;
            }
        }
        return bestF;
    };
    const double coarse = search(lo, hi, 1.0);
    return search(coarse - 1.0, coarse + 1.0, 0.05);
}

} // namespace

TEST(RubberBandKit, StretchesWithOrWithoutKeepingThePitch)
{
    struct Case {
        const char* name;
        float pitch;
        double expectedHz;
    };
    // Speed 1.08: a stretch of 1 / 1.08; without key lock the pitch follows.
    const Case cases[] = { { "key lock", 1.0f, 440.0 }, { "no key lock", 1.08f, 475.2 } };
    for (const Case& c : cases) {
        RubberBandKit kit;
        ASSERT_EQ(kit.createInstance(1, static_cast<float>(kRate), 0.05f), 0);
        const long frames = static_cast<long>(kRate * 3);
        const StretchRun run = stretch(kit, Sine { 440.0, 0.5 }, static_cast<float>(1.0 / 1.08), c.pitch, frames);
        EXPECT_NEAR(peakFrequency(run.output, 8192, 420.0, 500.0), c.expectedHz, 1.0) << c.name;
        // Once the engine holds its backlog, input is consumed at the speed.
        EXPECT_NEAR(run.consumedRatio, 1.08, 1.08 * 0.003) << c.name;
    }
}

TEST(RubberBandKit, TheFirstOutputFrameIsTheFirstInputFrame)
{
    RubberBandKit kit;
    ASSERT_EQ(kit.createInstance(1, static_cast<float>(kRate), 0.05f), 0);
    const long onset = 8820;
    const StretchRun run = stretch(kit, Sine { 440.0, 0.5, onset }, 1.0f, 1.0f, 20000);
    long first = -1;
    for (std::size_t i = 0; i < run.output.size(); ++i) {
        if (std::fabs(run.output[i]) > 0.05f) {
            first = static_cast<long>(i);
            break;
        }
    }
    EXPECT_NEAR(static_cast<double>(first), static_cast<double>(onset), 300.0);
}

TEST(RubberBandKit, ClampsRatiosAndRefusesRatesItCannotPlay)
{
    RubberBandKit kit;
    float pitch = 1.0f;
    kit.setStretchAndPitch(pitch, true, 2.0f); // no instance: nothing happens
    EXPECT_EQ(kit.appliedTimeRatio(), 1.0);

    struct RateCase {
        float rate;
        unsigned channels;
        int result;
    };
    const RateCase rates[] = {
        { 7999.0f, 2, RubberBandKit::kBadRate },
        { 8000.0f, 2, RubberBandKit::kBadRate },
        { 11025.0f, 2, RubberBandKit::kBadRate },
        { 12000.0f, 2, RubberBandKit::kBadRate },
        { 15999.0f, 2, RubberBandKit::kBadRate },
        { 192001.0f, 2, RubberBandKit::kBadRate },
        { 44100.0f, 0, RubberBandKit::kBadChannels },
        { 44100.0f, 9, RubberBandKit::kBadChannels },
        { 16000.0f, 2, 0 },
        { 192000.0f, 8, 0 },
    };
    for (const RateCase& r : rates)
        EXPECT_EQ(kit.createInstance(r.channels, r.rate, 0.05f), r.result) << r.rate << " " << r.channels;

    ASSERT_EQ(kit.createInstance(2, 48000.0f, 0.05f), 0);
    kit.setStretchAndPitch(pitch, true, 1000.0f);
    EXPECT_EQ(kit.appliedTimeRatio(), 64.0);
    kit.setStretchAndPitch(pitch, true, 0.45f);
    EXPECT_DOUBLE_EQ(kit.appliedTimeRatio(), static_cast<double>(0.45f));
    EXPECT_EQ(kit.startBlock(nullptr, RubberBandKit::kMaxBlockFrames + 1), RubberBandKit::kBadBlock);
    float* none[2] = { nullptr, nullptr };
    EXPECT_EQ(kit.collectBlockOutput(none, 0), 0) << "no room, nothing retrieved";
}

// Pitched up at 8 and 11.025 kHz the engine ended the program (a division
// by zero sizing its window). Those rates are refused; from the lowest rate
// accepted up, every pitch plays, whether built in or set while playing.
TEST(RubberBandKit, EveryPitchPlaysAtEveryRateItAccepts)
{
    struct Case {
        float rate;
        double semitones;
        bool accepted;
    };
    const Case cases[] = {
        { 8000.0f, 12.0, false },
        { 8000.0f, 2.0, false },
        { 11025.0f, 7.0, false },
        { 11025.0f, -12.0, false },
        { 16000.0f, 12.0, true },
        { 16000.0f, 7.0, true },
        { 16000.0f, 0.5, true },
        { 16000.0f, -12.0, true },
        { 22050.0f, 12.0, true },
        { 192000.0f, 12.0, true },
    };
    std::vector<float> in(RubberBandKit::kMaxBlockFrames, 0.1f);
    std::vector<float> out(RubberBandKit::kMaxBlockFrames);
    const float* inputs[1] = { in.data() };
    float* outputs[1] = { out.data() };
    for (const Case& c : cases) {
        const float pitch = static_cast<float>(std::pow(2.0, c.semitones / 12.0));
        for (const bool builtIn : { true, false }) {
            RubberBandKit kit;
            kit.setInitialPitch(builtIn ? pitch : 1.0f);
            const int result = kit.createInstance(1, c.rate, 0.05f);
            EXPECT_EQ(result, c.accepted ? 0 : RubberBandKit::kBadRate) << c.rate << " Hz " << c.semitones;
            if (result != 0)
                continue;
            float sent = pitch;
            kit.setStretchAndPitch(sent, true, 1.0f);
            (void)kit.processFirstBlock(inputs, kit.firstBlockFramesNeeded(), outputs, RubberBandKit::kMaxBlockFrames);
            for (const float ratio : { 0.45f, 1.0f, 64.0f }) {
                kit.setStretchAndPitch(sent, true, ratio);
                for (int block = 0; block < 4; ++block) {
                    const std::int32_t n = kit.nextBlockFramesNeeded();
                    EXPECT_EQ(kit.startBlock(inputs, n), 0);
                    EXPECT_EQ(kit.processBlockStep(), 0);
                    (void)kit.collectBlockOutput(outputs, RubberBandKit::kMaxBlockFrames);
                }
            }
            EXPECT_DOUBLE_EQ(kit.appliedPitchScale(), static_cast<double>(pitch)) << c.rate << " Hz " << c.semitones;
        }
    }
}

TEST(StretchLog, KeepsMessagesUntilDrainedAndCountsWhatDidNotFit)
{
    StretchLog log;
    for (std::size_t i = 0; i < StretchLog::kCapacity + 3; ++i)
        log.write("a message that is rather longer than the room each entry has for its text, so it is cut short there",
            1, static_cast<double>(i), 0.0);
    EXPECT_EQ(log.dropped(), 3u);
    std::vector<double> values;
    std::size_t longest = 0;
    EXPECT_EQ(log.drain([&](const StretchLog::Entry& e) {
        values.push_back(e.values[0]);
        longest = std::max(longest, std::string(e.text.data()).size());
    }),
        StretchLog::kCapacity);
    EXPECT_EQ(values.front(), 0.0);
    EXPECT_EQ(values.back(), static_cast<double>(StretchLog::kCapacity - 1));
    EXPECT_EQ(longest, StretchLog::kTextLength - 1);
    log.write(nullptr, 0, 0.0, 0.0);
    EXPECT_EQ(log.drain([](const StretchLog::Entry& e) { EXPECT_STREQ(e.text.data(), ""); }), 1u);
}

namespace
{

struct RealtimeRun {
    ulvo::RealtimeScope::Counts counts;
    long frames = 0;
};

// Seconds of stereo stretching after a warm-up, the stretch changing every
// block over 0.92..1.08 and the pitch as `pitchAt` says, inside a real-time scope.
RealtimeRun stretchInsideScope(double seconds, const std::function<float(long)>& pitchAt, long jumpEvery = 0)
{
    RubberBandKit kit;
    RealtimeRun result;
    if (kit.createInstance(2, static_cast<float>(kRate), 0.05f) != 0) {
        ADD_FAILURE() << "no instance";
        return result;
    }
    std::vector<float> in(2 * RubberBandKit::kMaxBlockFrames);
    std::vector<float> out(2 * RubberBandKit::kMaxBlockFrames);
    const float* inputs[2] = { in.data(), in.data() + RubberBandKit::kMaxBlockFrames };
    float* outputs[2] = { out.data(), out.data() + RubberBandKit::kMaxBlockFrames };
    long fed = 0;
    const auto fill = [&](std::int32_t n) {
        for (std::int32_t i = 0; i < n; ++i) {
            const float v = 0.3f * static_cast<float>(std::sin(2.0 * kPi * 440.0 * (fed + i) / kRate));
            in[static_cast<std::size_t>(i)] = v;
            in[static_cast<std::size_t>(RubberBandKit::kMaxBlockFrames + i)] = v;
        }
        fed += n;
    };
    const auto step = [&](long block) {
        if (jumpEvery > 0 && block % jumpEvery == 0) {
            // A jump: the engine restarts and takes a first block again.
            kit.resetInstance();
            const std::int32_t first = kit.firstBlockFramesNeeded();
            fill(first);
            return kit.processFirstBlock(inputs, first, outputs, RubberBandKit::kMaxBlockFrames);
        }
        const float stretch = 1.0f / (block % 2 == 0 ? 0.92f : 1.08f);
        float pitch = pitchAt(block);
        kit.setStretchAndPitch(pitch, true, stretch);
        const std::int32_t n = kit.nextBlockFramesNeeded();
        if (n > 0) {
            fill(n);
            if (kit.startBlock(inputs, n) != 0 || kit.processBlockStep() != 0)
                ADD_FAILURE() << "a block failed";
        }
        return kit.collectBlockOutput(outputs, RubberBandKit::kMaxBlockFrames);
    };
    std::int32_t n = kit.firstBlockFramesNeeded();
    fill(n);
    (void)kit.processFirstBlock(inputs, n, outputs, RubberBandKit::kMaxBlockFrames);
    long block = 0;
    for (; block < 200; ++block)
        (void)step(block);
    const long target = static_cast<long>(seconds * kRate);
    {
        ulvo::RealtimeScope scope;
        while (result.frames < target)
            result.frames += step(block++);
        result.counts = scope.counts();
    }
    return result;
}

} // namespace

TEST(RubberBandKit, ChangingTheStretchOnTheAudioThreadAllocatesNothing)
{
    if (!ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook))
        GTEST_SKIP() << "the allocation hook is not installed";
    const RealtimeRun run = stretchInsideScope(10.0, [](long) { return 1.0f; });
    EXPECT_TRUE(run.counts.clean()) << run.counts.allocations << " allocations, " << run.counts.frees << " frees";
    // Jumps restart the engine and take a first block again.
    const RealtimeRun jumps = stretchInsideScope(
        1.5, [](long) { return 1.0f; }, 7);
    EXPECT_TRUE(jumps.counts.clean()) << "jumps: " << jumps.counts.allocations << " allocations";
    // The pitch moving every block on one side of 1.0 keeps the engine's
    // resampler; crossing 1.0 builds and drops it: measured, not required.
    const struct {
        const char* name;
        float (*pitchAt)(long);
        bool crosses;
    } patterns[] = {
        { "above 1.0", [](long b) { return b % 3 == 0 ? 1.05f : 1.02f; }, false },
        { "below 1.0", [](long b) { return b % 3 == 0 ? 0.97f : 0.94f; }, false },
        { "across 1.0", [](long b) { return b % 3 == 0 ? 1.05f : 0.95f; }, true },
        { "through 1.0", [](long b) { return b % 4 == 0 ? 1.0f : (b % 4 == 2 ? 1.03f : 0.98f); }, true },
    };
    for (const auto& p : patterns) {
        const RealtimeRun pitched = stretchInsideScope(1.5, p.pitchAt);
        std::printf(
            "pitch %s, 1.5 s: %ld allocations, %ld frees\n", p.name, pitched.counts.allocations, pitched.counts.frees);
        if (!p.crosses)
            EXPECT_TRUE(pitched.counts.clean()) << p.name << ": " << pitched.counts.allocations << " allocations";
        else
            RecordProperty(std::string("allocations ") + p.name, static_cast<int>(pitched.counts.allocations));
    }
}

namespace
{

// A new instance at `semitones`, everything after its creation inside a
// real-time scope, as the audio thread sees it: the first block, tempo
// changes down and up while playing (a slower tempo is a longer ratio),
// the ratio's extremes, and restarts.
ulvo::RealtimeScope::Counts playInsideScope(RubberBandKit& kit, double semitones, const std::vector<float>& ratios)
{
    ulvo::RealtimeScope::Counts counts;
    std::vector<float> in(2 * RubberBandKit::kMaxBlockFrames);
    std::vector<float> out(2 * RubberBandKit::kMaxBlockFrames);
    const float* inputs[2] = { in.data(), in.data() + RubberBandKit::kMaxBlockFrames };
    float* outputs[2] = { out.data(), out.data() + RubberBandKit::kMaxBlockFrames };
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = 0.3f * static_cast<float>(std::sin(2.0 * kPi * 440.0 * static_cast<double>(i) / kRate));
    float pitch = static_cast<float>(std::pow(2.0, semitones / 12.0));
    ulvo::RealtimeScope scope;
    for (int restart = 0; restart < 3; ++restart) {
        kit.resetInstance();
        kit.setStretchAndPitch(pitch, true, 1.0f);
        const std::int32_t first = kit.firstBlockFramesNeeded();
        (void)kit.processFirstBlock(inputs, first, outputs, RubberBandKit::kMaxBlockFrames);
        for (const float ratio : ratios) {
            kit.setStretchAndPitch(pitch, true, ratio);
            for (int block = 0; block < 40; ++block) {
                const std::int32_t n = kit.nextBlockFramesNeeded();
                if (n > 0 && (kit.startBlock(inputs, n) != 0 || kit.processBlockStep() != 0))
                    ADD_FAILURE() << "a block failed";
                (void)kit.collectBlockOutput(outputs, RubberBandKit::kMaxBlockFrames);
            }
        }
    }
    counts = scope.counts();
    return counts;
}

ulvo::RealtimeScope::Counts playFromCreationInsideScope(double semitones, const std::vector<float>& ratios)
{
    RubberBandKit kit;
    kit.setInitialPitch(static_cast<float>(std::pow(2.0, semitones / 12.0)));
    if (kit.createInstance(2, static_cast<float>(kRate), 0.05f) != 0) {
        ADD_FAILURE() << "no instance";
        return {};
    }
    return playInsideScope(kit, semitones, ratios);
}

// Tempo 120 -> 110, back, 120 -> 126, a sync from 125 to 120, then half and
// 1.5 times the speed.
const std::vector<float> kUsualRatios
    = { 1.0f, 120.0f / 110.0f, 1.0f, 120.0f / 126.0f, 125.0f / 120.0f, 2.0f, 0.667f, 1.0f };
// The whole range the reader sends (0.45 to 64, with the drift correction's
// room below) and the fast tempi between.
const std::vector<float> kExtremeRatios
    = { 1.0f, 0.6f, 0.55f, 0.5f, 0.46f, 0.45f, 0.41f, 64.0f, 40.0f, 30.0f, 0.45f, 1.0f };

} // namespace

// Slowing down used to grow the engine's output ring, a key change its
// resampler buffer, and each restart at a pitch other than 1 set the
// resampler up with a fresh buffer, all on the audio thread.
TEST(RubberBandKit, TempoChangesAndRestartsAllocateNothingAtAnyPitch)
{
    if (!ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook))
        GTEST_SKIP() << "the allocation hook is not installed";
    for (const double semitones : { -12.0, -7.0, -2.0, 0.0, 2.0, 7.0, 12.0 }) {
        const ulvo::RealtimeScope::Counts counts = playFromCreationInsideScope(semitones, kUsualRatios);
        EXPECT_TRUE(counts.clean()) << semitones << " semitones: " << counts.allocations << " allocations, "
                                    << counts.frees << " frees, " << counts.logCalls << " log calls";
    }
}

// Across the whole ratio range, nothing grows on the audio thread. Only
// where a ratio and a pitch far from 1 move the engine's transform size
// (about twice the speed at +-12 semitones, 1/38 of it at +12) does its
// transient detector swap its one buffer: an allocation and a free each
// time, three restarts here.
TEST(RubberBandKit, TheWholeRatioRangeGrowsNothingAtAnyPitch)
{
    if (!ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook))
        GTEST_SKIP() << "the allocation hook is not installed";
    struct Case {
        double semitones;
        long mostAllocations;
    };
    const Case cases[] = { { -12.0, 12 }, { -7.0, 6 }, { -2.0, 0 }, { 0.0, 0 }, { 2.0, 0 }, { 7.0, 0 }, { 12.0, 12 } };
    for (const Case& c : cases) {
        const ulvo::RealtimeScope::Counts counts = playFromCreationInsideScope(c.semitones, kExtremeRatios);
        EXPECT_LE(counts.allocations, c.mostAllocations) << c.semitones << " semitones";
        if (!testsupport::kSanitizerBuild) {
            EXPECT_EQ(counts.frees, counts.allocations) << c.semitones << " semitones: something grew";
        }
        EXPECT_EQ(counts.logCalls, 0) << c.semitones << " semitones";
        EXPECT_EQ(counts.lockWaits, 0) << c.semitones << " semitones";
    }
    // Slowed down, the engine's buffer swaps fall elsewhere than the block
    // that made them: an allocation is seen before the scope, its free in it.
    if (testsupport::kSanitizerBuild)
        GTEST_SKIP() << "the balance of allocations and frees: " << testsupport::kSanitizerTimingReason;
}

// A key change builds an instance at its pitch: a 440 Hz sine at speed 1
// comes out shifted by the semitones, an octave up and down included.
TEST(RubberBandKit, AnInstanceBuiltAtAPitchShiftsTheSineByIt)
{
    for (const double semitones : { -12.0, -2.0, 2.0, 7.0, 12.0 }) {
        const double expected = 440.0 * std::pow(2.0, semitones / 12.0);
        const float pitch = static_cast<float>(std::pow(2.0, semitones / 12.0));
        RubberBandKit kit;
        kit.setInitialPitch(pitch);
        ASSERT_EQ(kit.createInstance(1, static_cast<float>(kRate), 0.05f), 0);
        const StretchRun run = stretch(kit, Sine { 440.0, 0.5 }, 1.0f, pitch, static_cast<long>(kRate * 3));
        EXPECT_NEAR(peakFrequency(run.output, 22050, expected - 30.0, expected + 30.0), expected, 1.0) << semitones;
        // The new key, not a residue of the old one.
        EXPECT_GT(levelAt(run.output, 22050, expected), 10.0 * levelAt(run.output, 22050, 440.0)) << semitones;
        double tail = 0.0;
        for (std::size_t i = run.output.size() - 22050; i < run.output.size(); ++i)
            tail += static_cast<double>(run.output[i]) * run.output[i];
        EXPECT_GT(std::sqrt(tail / 22050.0), 0.2) << semitones << " semitones: the last half second is silent";
    }
}

namespace
{

float pitchOf(double semitones)
{
    return static_cast<float>(std::pow(2.0, semitones / 12.0));
}

} // namespace

// An engine built ahead into a spare, taken by a kit of the same settings,
// renders bit for bit what an engine the kit builds itself renders, the
// first block's pad at a pitch other than 1 included, and after a restart.
TEST(RubberBandKit, AnEngineBuiltAheadRendersWhatANewOneRenders)
{
    struct Case {
        const char* name;
        double semitones;
        float ratio;
    };
    const Case cases[] = {
        { "unstretched", 0.0, 1.0f },
        { "slower", 0.0, 1.1f },
        { "faster", 0.0, 1.0f / 1.08f },
        { "transposed up, faster", 3.0, 0.9f },
        { "transposed down, slower", -5.0, 1.05f },
    };
    const long frames = static_cast<long>(kRate * 2);
    for (const Case& c : cases) {
        const float pitch = pitchOf(c.semitones);
        const auto spare = std::make_shared<StretcherSpare>();
        ASSERT_TRUE(RubberBandKit::prepareSpare(*spare, 1, static_cast<float>(kRate), 0.05f, pitch)) << c.name;
        ASSERT_TRUE(spare->holdsEngine()) << c.name;
        RubberBandKit taken(spare);
        taken.setInitialPitch(pitch);
        ASSERT_EQ(taken.createInstance(1, static_cast<float>(kRate), 0.05f), 0) << c.name;
        EXPECT_TRUE(taken.instanceFromSpare()) << c.name;
        EXPECT_FALSE(spare->holdsEngine()) << c.name;
        RubberBandKit built;
        built.setInitialPitch(pitch);
        ASSERT_EQ(built.createInstance(1, static_cast<float>(kRate), 0.05f), 0) << c.name;
        EXPECT_FALSE(built.instanceFromSpare()) << c.name;
        for (const Sine& sine : { Sine { 440.0, 0.5 }, Sine { 330.0, 0.4, 300 } }) {
            const StretchRun a = stretch(taken, sine, c.ratio, pitch, frames);
            const StretchRun b = stretch(built, sine, c.ratio, pitch, frames);
            EXPECT_EQ(a.consumed, b.consumed) << c.name;
            EXPECT_TRUE(a.output == b.output) << c.name << " at " << sine.frequency << " Hz";
            // Equal and sounding: two silent runs are equal too.
            double sum = 0.0;
            for (const float v : a.output)
                sum += static_cast<double>(v) * v;
            const double rms = a.output.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(a.output.size()));
            EXPECT_GT(rms, 0.5 * sine.amplitude / std::sqrt(2.0)) << c.name << " at " << sine.frequency << " Hz";
            // The second sine follows a restart, as a jump makes one.
            taken.resetInstance();
            built.resetInstance();
        }
    }
}

// A steady tone keeps its level through the stretcher at any ratio and
// pitch, from a new engine and from one reset after it played another tone
// at another ratio (as a jump restarts it): the reset engine plays what a new
// one plays. The engine's first phase reset must take in the band of the
// tone too: left out, it plays low by 1 dB from a new engine and by up to
// 6 dB after a reset.
TEST(RubberBandKit, AResetEnginePlaysASteadyToneAsLoudAsANewOne)
{
    struct Case {
        const char* name;
        double semitones;
        float ratioBefore;
        float ratio;
    };
    const Case cases[] = {
        { "from 1 to faster", 0.0, 1.0f, 120.0f / 131.0f },
        { "from slower to faster", 0.0, 1.1f, 120.0f / 131.0f },
        { "from faster to slower", 0.0, 0.9f, 1.1f },
        { "transposed up, faster", 3.0, 1.1f, 120.0f / 131.0f },
        { "transposed down, much faster", -5.0, 1.1f, 0.8f },
        { "an octave up", 12.0, 1.1f, 120.0f / 131.0f },
    };
    const auto rms = [](const std::vector<float>& x, std::size_t from) {
        double sum = 0.0;
        for (std::size_t i = from; i < x.size(); ++i)
            sum += static_cast<double>(x[i]) * x[i];
        return std::sqrt(sum / static_cast<double>(x.size() - from));
    };
    const Sine tone { 440.0, 0.5 };
    const double nominal = tone.amplitude / std::sqrt(2.0);
    const auto from = static_cast<std::size_t>(kRate / 2);
    for (const Case& c : cases) {
        const float pitch = pitchOf(c.semitones);
        RubberBandKit fresh;
        fresh.setInitialPitch(pitch);
        ASSERT_EQ(fresh.createInstance(1, static_cast<float>(kRate), 0.05f), 0) << c.name;
        const double freshLevel = rms(stretch(fresh, tone, c.ratio, pitch, static_cast<long>(3 * kRate)).output, from);
        RubberBandKit used;
        used.setInitialPitch(pitch);
        ASSERT_EQ(used.createInstance(1, static_cast<float>(kRate), 0.05f), 0) << c.name;
        (void)stretch(used, Sine { 330.0, 0.5 }, c.ratioBefore, pitch, static_cast<long>(2 * kRate));
        used.resetInstance();
        const double resetLevel = rms(stretch(used, tone, c.ratio, pitch, static_cast<long>(3 * kRate)).output, from);
        EXPECT_NEAR(20.0 * std::log10(freshLevel / nominal), 0.0, 0.5) << c.name << ": a new engine";
        EXPECT_NEAR(20.0 * std::log10(resetLevel / nominal), 0.0, 0.5) << c.name << ": a reset engine";
        EXPECT_NEAR(20.0 * std::log10(resetLevel / freshLevel), 0.0, 0.1) << c.name;
    }
}

// Only an engine built for the same rate, channels and pitch is taken; an
// engine of other settings is not, and is freed then (no later load would
// take it), so the load after builds its own.
TEST(RubberBandKit, AnEngineOfOtherSettingsIsNotTakenAndIsDropped)
{
    struct Case {
        const char* name;
        unsigned int channels;
        float rate;
        double semitones;
    };
    const Case cases[] = {
        { "more channels", 2, static_cast<float>(kRate), 0.0 },
        { "another rate", 1, 48000.0f, 0.0 },
        { "another pitch", 1, static_cast<float>(kRate), 2.0 },
    };
    for (const Case& c : cases) {
        const auto spare = std::make_shared<StretcherSpare>();
        ASSERT_TRUE(RubberBandKit::prepareSpare(*spare, 1, static_cast<float>(kRate), 0.05f, 1.0f));
        {
            RubberBandKit kit(spare);
            kit.setInitialPitch(pitchOf(c.semitones));
            ASSERT_EQ(kit.createInstance(c.channels, c.rate, 0.05f), 0) << c.name;
            EXPECT_FALSE(kit.instanceFromSpare()) << c.name;
            EXPECT_FALSE(spare->holdsEngine()) << c.name << ": the unsuited engine was kept";
            EXPECT_EQ(spare->taken(), 0u) << c.name;
        }
        RubberBandKit later(spare);
        ASSERT_EQ(later.createInstance(1, static_cast<float>(kRate), 0.05f), 0) << c.name;
        EXPECT_FALSE(later.instanceFromSpare()) << c.name;
        // A suited one is taken.
        ASSERT_TRUE(RubberBandKit::prepareSpare(*spare, 1, static_cast<float>(kRate), 0.05f, 1.0f));
        RubberBandKit suited(spare);
        ASSERT_EQ(suited.createInstance(1, static_cast<float>(kRate), 0.05f), 0) << c.name;
        EXPECT_TRUE(suited.instanceFromSpare()) << c.name;
        EXPECT_EQ(spare->taken(), 1u) << c.name;
    }
    // A spare that holds what is asked for is kept, not built again.
    StretcherSpare spare;
    ASSERT_TRUE(RubberBandKit::prepareSpare(spare, 2, static_cast<float>(kRate), 0.05f, 1.0f));
    if (ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook)) {
        ulvo::RealtimeScope scope;
        ASSERT_TRUE(RubberBandKit::prepareSpare(spare, 2, static_cast<float>(kRate), 0.05f, 1.0f));
        EXPECT_LT(scope.counts().allocations, 10);
    }
    // A rate the engine cannot run is refused and leaves the spare as it was.
    EXPECT_FALSE(RubberBandKit::prepareSpare(spare, 2, 8000.0f, 0.05f, 1.0f));
    EXPECT_TRUE(spare.holdsEngine());
}

// The spare's engine goes with the spare; a kit that outlives it builds and
// frees its own engine as a kit without a spare does.
TEST(RubberBandKit, ASpareFreesItsEngineAndAKitMayOutliveIt)
{
    auto spare = std::make_shared<StretcherSpare>();
    ASSERT_TRUE(RubberBandKit::prepareSpare(*spare, 2, static_cast<float>(kRate), 0.05f, 1.0f));
    auto kit = std::make_unique<RubberBandKit>(spare);
    {
        ulvo::RealtimeScope scope;
        spare.reset();
        if (ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook)) {
            EXPECT_GT(scope.counts().frees, 10) << "the spare engine was not freed";
        }
    }
    ASSERT_EQ(kit->createInstance(2, static_cast<float>(kRate), 0.05f), 0);
    EXPECT_FALSE(kit->instanceFromSpare());
    kit.reset();
}

// An engine built ahead grows nothing on the audio thread, as one the kit
// builds itself does not.
TEST(RubberBandKit, AnEngineBuiltAheadAllocatesNothingOnTheAudioThread)
{
    if (!ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook))
        GTEST_SKIP() << "the allocation hook is not installed";
    for (const double semitones : { -7.0, 0.0, 2.0, 7.0 }) {
        StretcherSpare spare;
        ASSERT_TRUE(RubberBandKit::prepareSpare(spare, 2, static_cast<float>(kRate), 0.05f, pitchOf(semitones)));
        // The spare is the deck's; the kit holds it weakly.
        const std::shared_ptr<StretcherSpare> owner(&spare, [](StretcherSpare*) {});
        RubberBandKit kit(owner);
        kit.setInitialPitch(pitchOf(semitones));
        ASSERT_EQ(kit.createInstance(2, static_cast<float>(kRate), 0.05f), 0);
        ASSERT_TRUE(kit.instanceFromSpare());
        const ulvo::RealtimeScope::Counts counts = playInsideScope(kit, semitones, kUsualRatios);
        EXPECT_TRUE(counts.clean()) << semitones << " semitones: " << counts.allocations << " allocations, "
                                    << counts.frees << " frees, " << counts.logCalls << " log calls";
    }
}

namespace
{

// Rubber Band's messages at a debug level, for one test.
class DebugLevel
{
public:
    explicit DebugLevel(int level) { RubberBand::RubberBandStretcher::setDefaultDebugLevel(level); }
    ~DebugLevel() { RubberBand::RubberBandStretcher::setDefaultDebugLevel(0); }
    DebugLevel(const DebugLevel&) = delete;
    DebugLevel& operator=(const DebugLevel&) = delete;
};

class TextLogger : public RubberBand::RubberBandStretcher::Logger
{
public:
    void log(const char* text) override { lines.emplace_back(text); }
    void log(const char* text, double) override { lines.emplace_back(text); }
    void log(const char* text, double, double) override { lines.emplace_back(text); }
    std::vector<std::string> lines;
};

std::vector<std::string> textsOf(
    const std::function<std::size_t(const std::function<void(const StretchLog::Entry&)>&)>& drain)
{
    std::vector<std::string> texts;
    (void)drain([&](const StretchLog::Entry& e) { texts.emplace_back(e.text.data()); });
    return texts;
}

} // namespace

// What Rubber Band says while an engine is constructed reaches the kit's log
// (a kit's own engine), and the sink given when it is built ahead.
TEST(RubberBandKit, TheEngineConstructorsMessagesAreLogged)
{
    const DebugLevel level(1);
    using RB = RubberBand::RubberBandStretcher;
    // The constructor's own messages, of a bare stretcher of the kit's options.
    const auto bare = std::make_shared<TextLogger>();
    {
        const RB stretcher(static_cast<std::size_t>(kRate), 2, bare,
            RB::OptionProcessRealTime | RB::OptionThreadingNever | RB::OptionEngineFaster | RB::OptionTransientsMixed
                | RB::OptionWindowShort,
            1.0, 1.0);
    }
    ASSERT_FALSE(bare->lines.empty()) << "Rubber Band says nothing at debug level 1";
    const std::string firstLine = bare->lines.front().substr(0, StretchLog::kTextLength - 1);

    RubberBandKit kit;
    ASSERT_EQ(kit.createInstance(2, static_cast<float>(kRate), 0.05f), 0);
    const std::vector<std::string> own = textsOf([&](const auto& sink) { return kit.drainLog(sink); });
    ASSERT_FALSE(own.empty());
    EXPECT_EQ(own.front(), firstLine);

    StretcherSpare spare;
    std::vector<std::string> ahead;
    ASSERT_TRUE(RubberBandKit::prepareSpare(spare, 2, static_cast<float>(kRate), 0.05f, 1.0f,
        [&](const StretchLog::Entry& e) { ahead.emplace_back(e.text.data()); }));
    ASSERT_FALSE(ahead.empty());
    EXPECT_EQ(ahead.front(), firstLine);
    // The kit taking it later holds none of them.
    const auto owner = std::shared_ptr<StretcherSpare>(&spare, [](StretcherSpare*) {});
    RubberBandKit taking(owner);
    ASSERT_EQ(taking.createInstance(2, static_cast<float>(kRate), 0.05f), 0);
    ASSERT_TRUE(taking.instanceFromSpare());
    const std::vector<std::string> taken = textsOf([&](const auto& sink) { return taking.drainLog(sink); });
    EXPECT_TRUE(std::find(taken.begin(), taken.end(), firstLine) == taken.end());
}
