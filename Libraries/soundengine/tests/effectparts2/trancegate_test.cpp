#include "soundengine/parts/effects/trancegate.h"

#include "../effectparts1/fx1rig.h"

#include "soundengine/framework/zqpartfactory.h"
#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

// A named namespace: the program is built in batches.
namespace trancegatetest
{

using fx1::Stereo;
using Rig = fx1::Rig<TranceGate>;
using Patterns = TranceGatePatterns;

constexpr long kDVCC = Patterns::kLoadPresetsId;

// Collects the step-start notices idle sends.
class StepNotices : public qkObserver
{
public:
    void notify(qkDSP*, int code, int index, float, const void* data, int size) override
    {
        if (code == kDataChanged && index == TranceGate::kStepStartNotice && size == 8) {
            std::int64_t frame = 0;
            std::memcpy(&frame, data, 8);
            frames.push_back(frame);
        }
    }
    std::vector<std::int64_t> frames;
};

// A parent that answers 'grve' with the bytes it holds.
class GrooveParent : public qkDSP_Parent
{
public:
    const char* getData(long id, long& size) override
    {
        if (id != TranceGate::kGrooveId)
            return qkDSP_Parent::getData(id, size);
        ++asked;
        size = static_cast<long>(bytes.size());
        return bytes.data();
    }
    std::vector<char> bytes;
    int asked = 0;
};

std::vector<char> record(int steps, std::uint8_t fill = 75, std::size_t size = Patterns::kRecordSize)
{
    std::vector<char> r(size, static_cast<char>(fill));
    r[0] = static_cast<char>(steps);
    return r;
}

// Renders `frames` of a constant input in blocks, running idle after each block.
Stereo run(Rig& rig, std::size_t frames, float value = 0.5f, long block = 512)
{
    Stereo all;
    for (std::size_t at = 0; at < frames; at += static_cast<std::size_t>(block)) {
        const auto n = std::min<std::size_t>(static_cast<std::size_t>(block), frames - at);
        const Stereo out = rig.render(Stereo(n, value), static_cast<long>(n));
        all.left.insert(all.left.end(), out.left.begin(), out.left.end());
        all.right.insert(all.right.end(), out.right.begin(), out.right.end());
        rig.part.idle();
    }
    return all;
}

TEST(TranceGatePart, TheFactoryBuildsItWith13ParametersAnd45Records)
{
    const ZqPartFactory& factory = ZqPartFactory::builtIn();
    (void)factory.rows();
    EXPECT_EQ(factory.partCategory("TranceGate"), 4);
    Rig rig;
    EXPECT_EQ(rig.part.getNumParameters(false), 13);
    EXPECT_EQ(rig.part.getNumParameters(true), 45);
    EXPECT_EQ(rig.text(TranceGate::kRate), "1/16 note");
    EXPECT_EQ(rig.text(TranceGate::kFilterMode), "LP");
    EXPECT_EQ(rig.text(TranceGate::kLfoSteps), "Random");
    EXPECT_STREQ(rig.part.getParameterInfo(TranceGate::kGate)->displayName, "Hold");
    EXPECT_EQ(rig.part.getParameterIndex("Pattern32", 0), 44);
    EXPECT_EQ(rig.part.getParameterInfo(44)->type, nullptr);
}

TEST(TranceGatePart, SlotsFollowTheDataIds)
{
    Rig rig;
    // A fresh part: no slot is the user's, so patch XML stores none.
    for (long id = 13; id <= 44; ++id)
        EXPECT_TRUE(rig.data(id).empty()) << id;
    EXPECT_EQ(rig.data(50).size(), 161u);

    // 1 byte resets slot 0 to 16 steps of 75.
    ASSERT_TRUE(rig.part.setData(13, record(5, 20).data(), 161));
    EXPECT_EQ(rig.data(13).size(), 161u);
    const char one = 7;
    EXPECT_TRUE(rig.part.setData(13, &one, 1));
    EXPECT_EQ(rig.data(50), record(16));
    EXPECT_TRUE(rig.data(13).empty());

    // A first byte of 0, or 162 bytes, change nothing.
    const std::vector<char> before = rig.data(57);
    const std::int32_t counter = [&] {
        std::int32_t c = 0;
        std::memcpy(&c, rig.data(47).data(), 4);
        return c;
    }();
    EXPECT_FALSE(rig.part.setData(20, record(0).data(), 161));
    EXPECT_FALSE(rig.part.setData(20, record(4, 75, 162).data(), 162));
    EXPECT_FALSE(rig.part.setData(20, record(33).data(), 161));
    EXPECT_EQ(rig.data(57), before);
    std::int32_t after = 0;
    std::memcpy(&after, rig.data(47).data(), 4);
    EXPECT_EQ(after, counter);

    // Id 48: at least one byte and a count of 1..32.
    EXPECT_FALSE(rig.part.setData(48, nullptr, 0));
    const char zero = 0, many = 33, twelve = 12;
    EXPECT_FALSE(rig.part.setData(48, &zero, 1));
    EXPECT_FALSE(rig.part.setData(48, &many, 1));
    EXPECT_TRUE(rig.part.setData(48, &twelve, 1));
    std::int32_t count = 0;
    std::memcpy(&count, rig.data(48).data(), 4);
    EXPECT_EQ(count, 12);
    EXPECT_EQ(rig.data(13).size(), 161u); // the user's now
}

TEST(TranceGatePart, PresetsLoadOnThisPartOnly)
{
    Rig rig, other;
    EXPECT_EQ(rig.text(TranceGate::kPattern), "1");
    EXPECT_TRUE(rig.part.setData(kDVCC, nullptr, 0));
    EXPECT_EQ(rig.data(50), record(16));
    EXPECT_TRUE(rig.data(13).empty());
    EXPECT_EQ(rig.text(TranceGate::kPattern), "Straight");
    EXPECT_EQ(other.text(TranceGate::kPattern), "1");
    rig.set(TranceGate::kPattern, 1.0f);
    EXPECT_EQ(rig.part.patterns().currentPattern(), 31);
    EXPECT_EQ(rig.text(TranceGate::kPattern), "Tech 6");
    other.set(TranceGate::kPattern, 1.0f);
    EXPECT_EQ(other.text(TranceGate::kPattern), "32");
}

TEST(TranceGatePart, ThePresetTablesHoldTheirStepsAndNames)
{
    Rig rig;
    ASSERT_TRUE(rig.part.setData(kDVCC, nullptr, 0));
    const char* const names[] = { "Straight", "Pulse", "Pumper", "Marching", "Fader", "Offbeats", "Off+Pan", "L/R Pan",
        "LL/RR Pan", "Slow Pan", "Rand Pan", "Shorter", "Longer", "Reverse", "Random", "Keyed 1", "Keyed 2",
        "Half Time", "12-Step", "Ducked", "Trance 1", "Trance 2", "Trance 3", "Trance 4", "Trance 5", "Trance 6",
        "Tech 1", "Tech 2", "Tech 3", "Tech 4", "Tech 5", "Tech 6" };
    for (int p = 0; p < Patterns::kPatterns; ++p) {
        EXPECT_STREQ(Patterns::presetName(p), names[p]);
        const std::vector<char> r = rig.data(50 + p);
        ASSERT_EQ(r.size(), 161u);
        const int steps = p == 8 ? 4 : p == 14 ? 28 : p == 15 ? 8 : p == 18 ? 12 : 16;
        EXPECT_EQ(r[0], steps) << names[p];
    }
    // The step bytes given for the presets, each as (preset, byte within a step, values of steps 0..).
    const auto byteOf = [&](int preset, int step, int field) {
        return static_cast<std::uint8_t>(rig.data(50 + preset)[static_cast<std::size_t>(1 + 5 * step + field)]);
    };
    const struct {
        int preset, field;
        std::vector<int> values;
    } rows[] = {
        { 1, 3, { 96, 75, 48, 40, 104, 75, 56, 32, 104, 75, 48, 40, 104, 75, 48, 40 } },
        { 5, 3, { 0, 75, 0, 75, 0, 75, 0, 75, 0, 75, 0, 75, 0, 75, 0, 75 } },
        { 7, 4, { 0, 150, 0, 150, 0, 150, 0, 150, 0, 150, 0, 150, 0, 150, 0, 150 } },
        { 8, 4, { 0, 0, 150, 150 } },
        { 11, 0, { 150, 112, 75, 0, 150, 120, 75, 0, 150, 120, 75, 0, 150, 112, 75, 0 } },
        { 12, 0, { 0, 40, 104, 150, 0, 64, 104, 150, 0, 56, 104, 150, 0, 48, 104, 150 } },
    };
    for (const auto& row : rows) {
        for (std::size_t k = 0; k < row.values.size(); ++k)
            EXPECT_EQ(byteOf(row.preset, static_cast<int>(k), row.field), row.values[k])
                << names[row.preset] << " step " << k;
        // The bytes beyond the step count are 75 ("LL/RR Pan" aside).
        if (row.preset != 8) {
            EXPECT_EQ(byteOf(row.preset, 20, row.field), 75);
        }
    }
    // Every other byte of the given presets is 75.
    for (const int preset : { 0, 1, 5, 7, 11, 12 })
        for (int step = 0; step < 32; ++step)
            for (int field = 0; field < 5; ++field) {
                const bool given = (preset == 1 && field == 3) || (preset == 5 && field == 3)
                    || (preset == 7 && field == 4) || ((preset == 11 || preset == 12) && field == 0);
                if (!given || step >= 16) {
                    EXPECT_EQ(byteOf(preset, step, field), 75) << names[preset] << " " << step << "/" << field;
                }
            }
}

// The step clock against a model in double precision: where each step starts
// and how fast its phase runs.
TEST(TranceGatePart, StepsStartWhereTheSongPositionPutsThem)
{
    Rig rig;
    StepNotices notices;
    ASSERT_TRUE(rig.part.addObserver(&notices));
    rig.set(TranceGate::kFilterMode, 0.0f);
    (void)run(rig, 88200 + 1);
    // 1/16 note at 120 BPM and 44.1 kHz: 5512.5 frames a step.
    ASSERT_EQ(notices.frames.size(), 17u);
    for (std::size_t k = 0; k < notices.frames.size(); ++k) {
        const double model = std::ceil(5512.5 * static_cast<double>(k));
        EXPECT_NEAR(static_cast<double>(notices.frames[k]), model, 1.0) << k;
    }
    EXPECT_NEAR(rig.part.phaseIncrement(), 1.0 / 5512.5, 1e-9);
    rig.part.removeObserver(&notices);
}

TEST(TranceGatePart, SwingStretchesEvenStepsAndShortensOddOnes)
{
    for (const int step : { 0, 1, 2, 3 }) {
        Rig rig(44100.0f, 120.0, step / 4.0);
        rig.set(TranceGate::kSwing, 1.0f);
        (void)rig.render(Stereo(1, 0.5f), 1);
        const double straight = 1.0 / 5512.5;
        EXPECT_EQ(rig.part.currentStep(), step);
        EXPECT_NEAR(rig.part.phaseIncrement() / straight, step % 2 == 0 ? 0.8333333 : 1.1666667, 1e-5) << step;
    }
}

TEST(TranceGatePart, TheFirstFrameStartsTheStepOfTheSongPosition)
{
    const struct {
        double beat;
        int step;
        double remainingBeats;
    } rows[] = {
        { 2.3, 9, 0.2 }, // trunc(2.35 × 4)
        { 0.96, 4, 0.29 }, // 0.04 beat early: the step of the next boundary
        { 0.94, 3, 0.06 }, // 0.06 beat early: still the step before
        { -0.5, 14, 0.25 }, // before the song start, counted back from the last step
        { 5.0, 4, 0.25 }, // step 20 of a 16-step pattern
    };
    for (const auto& row : rows) {
        Rig rig(44100.0f, 120.0, row.beat);
        (void)rig.render(Stereo(1, 0.5f), 1);
        EXPECT_EQ(rig.part.currentStep(), row.step) << row.beat;
        EXPECT_NEAR(rig.part.phaseIncrement(), 1.0 / (22050.0 * row.remainingBeats), 1e-7) << row.beat;
        std::int32_t playing = -1;
        std::memcpy(&playing, rig.data(46).data(), 4);
        EXPECT_EQ(playing, row.step);
    }
}

TEST(TranceGatePart, LevelsAndPansOfAStep)
{
    // Step 0 hard right, step 1 hard left, step 2 centred; full gate, fast attack.
    std::vector<char> r = record(4);
    r[1 + 0 * 5 + 4] = static_cast<char>(150);
    r[1 + 1 * 5 + 4] = 0;
    for (int k = 0; k < 4; ++k)
        r[static_cast<std::size_t>(1 + k * 5)] = static_cast<char>(150);
    Rig rig;
    ASSERT_TRUE(rig.part.setData(13, r.data(), 161));
    rig.set(TranceGate::kFilterMode, 0.0f);
    rig.set(TranceGate::kAttack, 0.0f);
    const Stereo out = run(rig, 3 * 5513);
    // Mid-step, once the previous step has faded.
    const std::size_t mid[3] = { 4000, 5513 + 4000, 11025 + 4000 };
    EXPECT_NEAR(out.right[mid[0]] / 0.5f, 1.5f, 1e-3);
    EXPECT_NEAR(out.left[mid[0]] / 0.5f, 0.0f, 1e-3);
    EXPECT_NEAR(out.left[mid[1]] / 0.5f, 1.5f, 0.01);
    EXPECT_NEAR(out.right[mid[1]] / 0.5f, 0.0f, 0.01);
    EXPECT_NEAR(out.left[mid[2]] / 0.5f, 1.0f, 0.01);
    EXPECT_NEAR(out.right[mid[2]] / 0.5f, 1.0f, 0.01);
}

TEST(TranceGatePart, MixZeroPassesTheInput)
{
    for (const float mode : { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f }) {
        Rig rig;
        rig.set(TranceGate::kFilterMode, mode);
        rig.set(TranceGate::kMix, 0.0f);
        rig.part.resetDezip();
        Stereo in(4096);
        for (std::size_t k = 0; k < in.left.size(); ++k) {
            in.left[k] = 0.5f * std::sin(0.01f * static_cast<float>(k));
            in.right[k] = -in.left[k];
        }
        const Stereo out = rig.render(in);
        // The phaser mode adds its denormal guard to the input.
        const float guard = mode == 1.0f ? ZqEffect::DENORM : 0.0f;
        for (std::size_t k = 0; k < in.left.size(); ++k) {
            ASSERT_NEAR(out.left[k], in.left[k] + guard, 1e-7) << mode << " " << k;
            ASSERT_NEAR(out.right[k], in.right[k] + guard, 1e-7) << mode << " " << k;
        }
    }
}

TEST(TranceGatePart, PastTheTailItAnswersSilentWhileItsStepRunsOn)
{
    Rig rig;
    (void)rig.render(Stereo(512, 0.5f));
    const int first = rig.part.currentStep();
    int silentBlocks = 0;
    for (int block = 0; block < 60; ++block) {
        (void)rig.render(Stereo(512), 512, ZqEffect::kInputSilent);
        if (rig.lastFlags & ZqEffect::kOutputSilent)
            ++silentBlocks;
    }
    EXPECT_EQ(silentBlocks, 60 - static_cast<int>(std::ceil(8820.0 / 512.0)));
    // 61 blocks of 512 frames: about 5.7 steps later.
    EXPECT_EQ(rig.part.currentStep(), (first + 5) % 16);
}

TEST(TranceGatePart, TheParentsGrooveShiftsTheBoundariesAndOtherSizesAreIgnored)
{
    // Every sixteenth a tenth of a beat late: a step ends 0.1 beat later.
    std::vector<float> late(16, 0.1f);
    for (const bool whole : { true, false }) {
        GrooveParent parent;
        parent.bytes.assign(
            reinterpret_cast<const char*>(late.data()), reinterpret_cast<const char*>(late.data()) + (whole ? 64 : 60));
        fx1::Rig<TranceGate> rig;
        TranceGate part(&parent, &rig.stream);
        part.reset(&rig.stream);
        for (int i = 0; i < 10; ++i)
            part.idle();
        EXPECT_EQ(parent.asked, 1); // the first of every ten idle calls
        float l[1] = { 0.5f }, r[1] = { 0.5f };
        float* io[2] = { l, r };
        long flags = 0;
        part.render(io, io, 1, flags, 0);
        EXPECT_EQ(part.groove().hasGroove(), whole);
        EXPECT_NEAR(part.phaseIncrement(), 1.0 / (22050.0 * (whole ? 0.35 : 0.25)), 1e-7);
    }
}

TEST(TranceGatePart, EveryModeStaysFiniteAtExtremeRates)
{
    for (const float rate : { 8000.0f, 192000.0f }) {
        for (const float mode : { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f }) {
            Rig rig(rate);
            rig.part.setData(kDVCC, nullptr, 0);
            rig.set(TranceGate::kPattern, 27.0f / 31.0f);
            rig.set(TranceGate::kFilterMode, mode);
            rig.set(TranceGate::kCutoff, 1.0f);
            rig.set(TranceGate::kReso, 1.0f);
            rig.set(TranceGate::kEnvMod, 1.0f);
            rig.set(TranceGate::kLfoMod, 1.0f);
            Stereo in(static_cast<std::size_t>(rate));
            ZqRandom noise(7);
            for (std::size_t k = 0; k < in.left.size(); ++k) {
                in.left[k] = noise.bipolarRandom();
                in.right[k] = noise.bipolarRandom();
            }
            const Stereo out = rig.render(in, 1024);
            EXPECT_TRUE(fx1::allFinite(out)) << rate << " " << mode;
        }
    }
}

TEST(TranceGatePart, RandomStepsRepeatWithTheSeed)
{
    auto render = [](std::uint32_t seed) {
        Rig rig;
        rig.part.setSeed(seed);
        rig.part.reset(&rig.stream);
        rig.set(TranceGate::kLfoMod, 1.0f);
        return rig.render(Stereo(30000, 0.5f)).left;
    };
    EXPECT_EQ(render(3), render(3));
    EXPECT_NE(render(3), render(4));
}

TEST(TranceGatePart, PatternWritesWhileItRendersAreNeverSeenHalfMade)
{
    // Records and step counts written from another thread while render
    // starts a step every few frames: the index stays within the record and
    // the output finite.
    Rig rig;
    rig.set(TranceGate::kFilterMode, 0.0f);
    std::atomic<bool> done { false };
    std::thread writer([&] {
        for (int n = 0; !done.load(); ++n) {
            const int steps = 1 + n % 32;
            std::vector<char> r = record(steps, static_cast<std::uint8_t>(steps * 4));
            (void)rig.part.setData(13, r.data(), 161);
            const char count = static_cast<char>(1 + (n * 7) % 32);
            if (n % 5 == 0)
                (void)rig.part.setData(48, &count, 1);
        }
    });
    Stereo io(64, 0.25f);
    for (int block = 0; block < 3000; ++block) {
        float* p[2] = { io.left.data(), io.right.data() };
        long flags = 0;
        // A fast rate: a step every few frames.
        rig.set(TranceGate::kRate, 1.0f);
        rig.part.render(p, p, 64, flags, 0);
        (void)rig.stream.updateCurrentBeat(64);
        ASSERT_GE(rig.part.currentStep(), 0);
        ASSERT_LT(rig.part.currentStep(), 32);
        ASSERT_TRUE(std::isfinite(io.left[0]) && std::isfinite(io.right[0]));
    }
    done.store(true);
    writer.join();
}

TEST(TranceGatePart, RenderAllocatesLocksAndLogsNothing)
{
    if (!ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook))
        GTEST_SKIP() << "this build counts no allocations";
    for (const float mode : { 0.0f, 0.5f, 1.0f }) {
        Rig rig;
        rig.set(TranceGate::kFilterMode, mode);
        Stereo io(512, 0.25f);
        float* p[2] = { io.left.data(), io.right.data() };
        long flags = 0;
        rig.part.render(p, p, 512, flags, 0);
        const ulvo::RealtimeScope scope;
        for (int block = 0; block < 200; ++block) {
            flags = block > 150 ? ZqEffect::kInputSilent : 0;
            rig.part.render(p, p, 512, flags, 0);
            (void)rig.stream.updateCurrentBeat(512);
        }
        const ulvo::RealtimeScope::Counts counts = scope.counts();
        EXPECT_EQ(counts.allocations, 0u) << mode;
        EXPECT_EQ(counts.lockWaits, 0u) << mode;
        EXPECT_EQ(counts.logCalls, 0u) << mode;
    }
}

} // namespace trancegatetest
