#include "soundengine/parts/effects/beatcutter.h"

#include "../effectparts1/fx1rig.h"

#include "soundengine/framework/zqpartfactory.h"
#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

// A named namespace: the program is built in batches.
namespace beatcuttertest
{

using fx1::Stereo;
using Rig = fx1::Rig<BeatCutter>;

Stereo noise(std::size_t frames, std::uint32_t seed = 5)
{
    return fx1::seededNoise(frames, 0.5f, seed);
}

// Every trigger of a render in small blocks, as the part reported it.
std::vector<BeatCutter::Trigger> triggers(Rig& rig, const Stereo& in, long block = 64)
{
    std::vector<BeatCutter::Trigger> all;
    for (std::size_t at = 0; at < in.left.size(); at += static_cast<std::size_t>(block)) {
        const auto n = std::min<std::size_t>(static_cast<std::size_t>(block), in.left.size() - at);
        Stereo part(n);
        std::copy(
            in.left.begin() + static_cast<long>(at), in.left.begin() + static_cast<long>(at + n), part.left.begin());
        std::copy(
            in.right.begin() + static_cast<long>(at), in.right.begin() + static_cast<long>(at + n), part.right.begin());
        (void)rig.render(part, static_cast<long>(n));
        const BeatCutter::Trigger& t = rig.part.lastTrigger();
        if (all.empty() || t.count != all.back().count)
            all.push_back(t);
    }
    return all;
}

TEST(BeatCutterPart, TheFactoryBuildsItWith18ParametersAndAStepRecord)
{
    (void)ZqPartFactory::builtIn().rows();
    EXPECT_EQ(ZqPartFactory::builtIn().partCategory("BeatCutter"), 4);
    Rig rig;
    EXPECT_EQ(rig.part.getNumParameters(false), 18);
    EXPECT_EQ(rig.part.getNumParameters(true), 19);
    EXPECT_EQ(rig.text(BeatCutter::kSpeed), "1/16 note");
    EXPECT_EQ(rig.text(BeatCutter::kScratchType), "Random");
    EXPECT_EQ(rig.text(BeatCutter::kRate), "35.0");
    EXPECT_EQ(rig.part.getParameterInfo(BeatCutter::kRepeatNow)->kind, 0x6275746E);
    EXPECT_EQ(rig.part.getParameterInfo(BeatCutter::kSteps)->type, nullptr);
    // The ring: four seconds and a block, two floats a frame.
    EXPECT_EQ(rig.part.ringLength(), 2 * (4 * 44100 + 1024));
}

TEST(BeatCutterPart, TheStepBlockIsSixteenBytesOrNothing)
{
    Rig rig;
    EXPECT_EQ(rig.data(BeatCutter::kStepsId), std::vector<char>(16, static_cast<char>(240)));
    std::vector<char> steps(17, 10);
    EXPECT_FALSE(rig.part.setData(BeatCutter::kStepsId, steps.data(), 15));
    EXPECT_FALSE(rig.part.setData(BeatCutter::kStepsId, steps.data(), 17));
    EXPECT_FALSE(rig.part.setData(19, steps.data(), 16));
    EXPECT_EQ(rig.data(BeatCutter::kStepsId), std::vector<char>(16, static_cast<char>(240)));
    EXPECT_TRUE(rig.part.setData(BeatCutter::kStepsId, steps.data(), 16));
    EXPECT_EQ(rig.data(BeatCutter::kStepsId), std::vector<char>(16, 10));
    EXPECT_EQ(rig.data(BeatCutter::kCurrentStepId).size(), 4u);
}

// With every probability 0 and every flag off: the input through the part's
// one-pole high-pass (a double model), the crossfades leaving no gap.
TEST(BeatCutterPart, WithoutEventsItPassesTheInputThroughItsHighPass)
{
    Rig rig;
    const Stereo in = noise(3 * 44100);
    const Stereo out = rig.render(in, 512);
    const double c = 100.0 / 44100.0;
    double worst = 0.0;
    for (int ch = 0; ch < 2; ++ch) {
        const std::vector<float>& x = ch == 0 ? in.left : in.right;
        const std::vector<float>& y = ch == 0 ? out.left : out.right;
        double s = 0.0;
        for (std::size_t k = 0; k < x.size(); ++k) {
            s += (x[k] - s) * c;
            // The first millisecond fades in.
            if (k > 44)
                worst = std::max(worst, std::fabs(y[k] - (x[k] - s)));
        }
    }
    EXPECT_LT(worst, 1e-5);
}

TEST(BeatCutterPart, TheSpeedsSetTheirStepsAndLengths)
{
    const struct {
        float value;
        int steps;
        float length;
    } rows[] = { { 0.0f, 16, 0.5f }, { 1.0f / 3.0f, 16, 0.25f }, { 2.0f / 3.0f, 12, 2.0f / 3.0f },
        { 1.0f, 12, 1.0f / 3.0f } };
    for (const auto& row : rows) {
        Rig rig;
        rig.set(BeatCutter::kSpeed, row.value);
        const std::vector<BeatCutter::Trigger> all = triggers(rig, Stereo(8 * 22050 + 100, 0.25f), 256);
        // The pattern spans 8 beats (4 with the 1/16 note): its steps, then the first again.
        ASSERT_GE(all.size(), static_cast<std::size_t>(row.steps) + 1) << row.value;
        for (std::size_t k = 1; k < all.size(); ++k) {
            const double expected = static_cast<double>(k) * row.length - 44.0 / 22050.0;
            EXPECT_NEAR(all[k].beat, expected, 256.0 / 22050.0 + 1e-6) << row.value << " " << k;
        }
    }
}

TEST(BeatCutterPart, RepeatNowRepeatsOddStepsOnlyAndNeverTwiceInARow)
{
    for (const bool byChance : { false, true }) {
        Rig rig;
        rig.set(byChance ? BeatCutter::kRepeat : BeatCutter::kRepeatNow, 1.0f);
        const std::vector<BeatCutter::Trigger> all = triggers(rig, noise(4 * 22050));
        ASSERT_GE(all.size(), 16u);
        for (std::size_t k = 0; k < all.size(); ++k) {
            if (!byChance) {
                EXPECT_EQ(all[k].back, k % 2 == 1 ? 1 : 0) << k;
            }
            if (k > 0) {
                EXPECT_FALSE(all[k].back == 1 && all[k - 1].back == 1) << k;
            }
        }
    }
}

TEST(BeatCutterPart, GatesAndTheirAutoPan)
{
    const float stepFrames = 5512.5f;
    {
        // At 0.995 and above nothing is gated, GateNow or not.
        Rig rig;
        rig.set(BeatCutter::kGateNow, 1.0f);
        rig.set(BeatCutter::kGateTime, 0.995f);
        for (const auto& t : triggers(rig, noise(22050))) {
            EXPECT_EQ(t.length, static_cast<int>(4.0f * stepFrames));
            EXPECT_EQ(t.pan, 0.5f);
        }
    }
    {
        // AutoPan 0: gated slices stay centred.
        Rig rig;
        rig.set(BeatCutter::kGateNow, 1.0f);
        rig.set(BeatCutter::kAutoPan, 0.0f);
        for (const auto& t : triggers(rig, noise(22050))) {
            EXPECT_EQ(t.length, static_cast<int>(0.33f * stepFrames));
            EXPECT_EQ(t.pan, 0.5f);
        }
    }
    {
        // One gated slice: left by the depth, then one forced gate mirrored right, then centred.
        Rig rig;
        rig.set(BeatCutter::kGateNow, 1.0f);
        (void)rig.render(noise(64), 64);
        EXPECT_FLOAT_EQ(rig.part.lastTrigger().pan, 0.375f);
        rig.set(BeatCutter::kGateNow, 0.0f);
        const std::vector<BeatCutter::Trigger> next = triggers(rig, noise(3 * 5513));
        ASSERT_GE(next.size(), 3u);
        EXPECT_FLOAT_EQ(next[1].pan, 0.625f);
        EXPECT_EQ(next[1].length, static_cast<int>(0.33f * stepFrames));
        EXPECT_FLOAT_EQ(next[2].pan, 0.5f);
    }
}

TEST(BeatCutterPart, OctaveUpStartsAStepAndAMillisecondBack)
{
    Rig rig;
    rig.set(BeatCutter::kScratchNow, 1.0f);
    rig.set(BeatCutter::kScratchType, 7.0f / 8.0f);
    const Stereo in = noise(44100);
    const std::vector<BeatCutter::Trigger> all = triggers(rig, in);
    ASSERT_GE(all.size(), 4u);
    for (const auto& t : all) {
        EXPECT_EQ(t.type, -3);
        EXPECT_GE(t.offset, static_cast<int>(44 + 5512.5f));
    }
}

// A parent answering 'grve' with what it holds.
class GrooveParent : public qkDSP_Parent
{
public:
    const char* getData(long id, long& size) override
    {
        if (id != BeatCutter::kGrooveId)
            return qkDSP_Parent::getData(id, size);
        size = static_cast<long>(bytes.size());
        return bytes.data();
    }
    std::vector<char> bytes;
};

TEST(BeatCutterPart, TriggersStayAtLeastAFiftiethOfABeatApartAndOtherGroovesAreIgnored)
{
    // Offsets that pull every other sixteenth far back.
    std::vector<float> groove(16);
    for (std::size_t k = 0; k < 16; ++k)
        groove[k] = k % 2 == 0 ? 0.3f : -0.3f;
    std::vector<double> beats[2];
    for (const int size : { 64, 60 }) {
        GrooveParent parent;
        parent.bytes.assign(
            reinterpret_cast<const char*>(groove.data()), reinterpret_cast<const char*>(groove.data()) + size);
        Rig stream;
        BeatCutter part(&parent, &stream.stream);
        part.prepare(44100.0f);
        part.reset(&stream.stream);
        part.idle();
        Stereo io = noise(4 * 22050);
        long last = 0;
        for (std::size_t at = 0; at + 64 <= io.left.size(); at += 64) {
            float* p[2] = { io.left.data() + at, io.right.data() + at };
            long flags = 0;
            part.render(p, p, 64, flags, 0);
            (void)stream.stream.updateCurrentBeat(64);
            if (part.lastTrigger().count != last) {
                last = part.lastTrigger().count;
                beats[size == 64 ? 0 : 1].push_back(part.lastTrigger().beat);
            }
        }
    }
    ASSERT_GE(beats[0].size(), 8u);
    for (std::size_t k = 1; k < beats[0].size(); ++k)
        EXPECT_GE(beats[0][k] - beats[0][k - 1], 0.05 - 1e-9) << k;
    // The short answer left the grid straight.
    ASSERT_GE(beats[1].size(), 8u);
    for (std::size_t k = 1; k < beats[1].size(); ++k)
        EXPECT_NEAR(beats[1][k], 0.25 * static_cast<double>(k) - 44.0 / 22050.0, 64.0 / 22050.0) << k;
}

TEST(BeatCutterPart, EveryEventAtItsMostStaysFiniteAtEveryRate)
{
    for (const float rate : { 8000.0f, 44100.0f, 192000.0f }) {
        Rig rig(rate, 174.0);
        rig.part.setRandomSeed(11);
        for (const long p : { BeatCutter::kRepeat, BeatCutter::kReorder, BeatCutter::kGate, BeatCutter::kScratch,
                 BeatCutter::kFreeze, BeatCutter::kRandomRate, BeatCutter::kRandomSweep, BeatCutter::kAutoPan })
            rig.set(p, 1.0f);
        rig.set(BeatCutter::kSweep, 1.0f);
        const Stereo out = rig.render(noise(static_cast<std::size_t>(rate) * 3), 1024);
        EXPECT_TRUE(fx1::allFinite(out)) << rate;
        float peak = 0.0f;
        for (const float v : out.left)
            peak = std::max(peak, std::fabs(v));
        EXPECT_LT(peak, 8.0f) << rate;
    }
}

TEST(BeatCutterPart, AFreezeAsLongAsItsSegmentStaysFinite)
{
    // Rate 2 ms: an 88-frame segment; a gate of 88 frames makes the slice as long.
    Rig rig;
    rig.set(BeatCutter::kFreezeNow, 1.0f);
    rig.set(BeatCutter::kGateNow, 1.0f);
    rig.set(BeatCutter::kRate, 1.0f);
    rig.set(BeatCutter::kGateTime, 88.5f / 5512.5f);
    const std::vector<BeatCutter::Trigger> all = triggers(rig, noise(22050));
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.front().type, -1);
    EXPECT_EQ(all.front().length, 88);
    const Stereo out = rig.render(noise(22050), 512);
    EXPECT_TRUE(fx1::allFinite(out));
}

TEST(BeatCutterPart, ABlockAboveThePreparedMaximumRunsInChunks)
{
    Rig whole(44100.0f, 120.0, 0.0, 512), split(44100.0f, 120.0, 0.0, 512);
    const Stereo in = noise(4096);
    const Stereo a = whole.render(in, 4096);
    const Stereo b = split.render(in, 512);
    for (std::size_t k = 0; k < in.left.size(); ++k)
        ASSERT_NEAR(a.left[k], b.left[k], 1e-6) << k;
}

TEST(BeatCutterPart, TheSameSeedCutsTheSameWay)
{
    auto cut = [](std::uint32_t seed) {
        Rig rig;
        rig.part.setRandomSeed(seed);
        rig.part.reset(&rig.stream);
        for (const long p : { BeatCutter::kRepeat, BeatCutter::kReorder, BeatCutter::kScratch })
            rig.set(p, 0.7f);
        return rig.render(noise(44100), 512).left;
    };
    EXPECT_EQ(cut(1), cut(1));
    EXPECT_NE(cut(1), cut(2));
}

TEST(BeatCutterPart, PastTheTailItReportsSilenceAndKeepsTheStepInTime)
{
    Rig rig;
    (void)rig.render(noise(512), 512);
    int silent = 0;
    for (int block = 0; block < 100; ++block) {
        (void)rig.render(Stereo(512), 512, ZqEffect::kInputSilent);
        silent += (rig.lastFlags & ZqEffect::kOutputSilent) ? 1 : 0;
    }
    EXPECT_EQ(silent, 100 - static_cast<int>(std::ceil(8820.0 / 512.0)));
    // 101 blocks: 51712 frames, 2.345 beats in, step 9 (the display's step before the next).
    EXPECT_EQ(rig.part.currentStep(), 9);
}

TEST(BeatCutterPart, RenderAllocatesLocksAndLogsNothing)
{
    if (!ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook))
        GTEST_SKIP() << "this build counts no allocations";
    Rig rig;
    for (const long p :
        { BeatCutter::kRepeat, BeatCutter::kReorder, BeatCutter::kGate, BeatCutter::kScratch, BeatCutter::kFreeze })
        rig.set(p, 0.8f);
    Stereo io = noise(512);
    float* p[2] = { io.left.data(), io.right.data() };
    long flags = 0;
    rig.part.render(p, p, 512, flags, 0);
    const ulvo::RealtimeScope scope;
    for (int block = 0; block < 300; ++block) {
        flags = block > 250 ? ZqEffect::kInputSilent : 0;
        rig.part.render(p, p, 512, flags, 0);
        (void)rig.stream.updateCurrentBeat(512);
    }
    const ulvo::RealtimeScope::Counts counts = scope.counts();
    EXPECT_EQ(counts.allocations, 0u);
    EXPECT_EQ(counts.lockWaits, 0u);
    EXPECT_EQ(counts.logCalls, 0u);
}

} // namespace beatcuttertest
