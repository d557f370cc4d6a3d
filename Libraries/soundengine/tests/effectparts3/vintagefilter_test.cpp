// The vintage filter part: self-oscillation from silence, the mode
// crossfade, the envelope's neutral depth, the cutoff cap, the synced LFO,
// the ringing tail and bad values.
#include "../effectparts1/fx1realtime.h"
#include "../effectparts1/fx1rig.h"
#include "renderwhilehostmoves.h"

#include "soundengine/parts/effects/vintagefilter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

// A named namespace: the program is built in batches.
namespace vintagefiltertest
{

using fx1::Stereo;
using Rig = fx1::Rig<VintageFilter>;

double rms(const std::vector<float>& v, std::size_t from, std::size_t to)
{
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i)
        sum += static_cast<double>(v[i]) * v[i];
    return std::sqrt(sum / static_cast<double>(to - from));
}

float peak(const Stereo& s)
{
    float p = 0.0f;
    for (std::size_t i = 0; i < s.left.size(); ++i)
        p = std::max({ p, std::fabs(s.left[i]), std::fabs(s.right[i]) });
    return p;
}

TEST(VintageFilterPart, HighResonanceOscillatesFromSilenceAndLowDoesNot)
{
    Rig loud;
    loud.set(VintageFilter::kResonance, 0.95f);
    const Stereo out = loud.render(Stereo(3 * 44100), 512, ZqEffect::kInputSilent);
    EXPECT_EQ(loud.lastFlags & ZqEffect::kOutputSilent, 0);
    ASSERT_TRUE(fx1::allFinite(out));
    const double second = rms(out.left, 44100, 2 * 44100);
    const double third = rms(out.left, 2 * 44100, 3 * 44100);
    EXPECT_GT(second, 0.01);
    EXPECT_NEAR(third / second, 1.0, 0.1); // a steady oscillation
    EXPECT_LT(peak(out), 2.0f);

    Rig quiet;
    quiet.set(VintageFilter::kResonance, 0.8f);
    (void)quiet.render(Stereo(44100), 512, ZqEffect::kInputSilent);
    EXPECT_NE(quiet.lastFlags & ZqEffect::kOutputSilent, 0);
}

TEST(VintageFilterPart, ModeTravelsThroughEveryNeighbour)
{
    Rig rig;
    const Stereo noise = fx1::seededNoise(64, 0.3f, 1);
    (void)rig.render(noise, 64);
    EXPECT_EQ(rig.part.currentMode(), VintageFilter::kLP24);
    rig.set(VintageFilter::kMode, 1.0f); // HP
    std::vector<int> visited { rig.part.currentMode() };
    long frames = 0;
    for (; frames < 44100 && !(rig.part.currentMode() == VintageFilter::kHP && rig.part.crossfade() == 0.0f);
         frames += 64) {
        (void)rig.render(noise, 64);
        if (rig.part.currentMode() != visited.back())
            visited.push_back(rig.part.currentMode());
        ASSERT_GE(rig.part.crossfade(), 0.0f);
        ASSERT_LE(rig.part.crossfade(), 1.0f);
    }
    EXPECT_EQ(visited, (std::vector<int> { 0, 1, 2, 3, 4 }));
    // Four crossfades of about 1 / (32 / rate) frames each.
    EXPECT_GT(frames, 4 * 1300);
    EXPECT_LT(frames, 4 * 1500 + 8 * 64);
    // And back down again.
    rig.set(VintageFilter::kMode, 0.0f);
    visited = { rig.part.currentMode() };
    for (int b = 0; b < 200; ++b) {
        (void)rig.render(noise, 64);
        if (rig.part.currentMode() != visited.back())
            visited.push_back(rig.part.currentMode());
    }
    EXPECT_EQ(visited, (std::vector<int> { 4, 3, 2, 1, 0 }));
    EXPECT_EQ(rig.part.crossfade(), 0.0f);
}

TEST(VintageFilterPart, EnvelopeDepthHalfIsNeutralAndItsSignSetsTheDirection)
{
    const Stereo loud = fx1::seededNoise(22050, 0.7f, 2);
    for (const float depth : { 0.5f, 1.0f, 0.0f }) {
        Rig rig;
        rig.set(VintageFilter::kEnvDepth, depth);
        rig.set(VintageFilter::kCutoff, 0.3f);
        (void)rig.render(loud);
        if (depth == 0.5f) {
            EXPECT_EQ(rig.part.envelopeTerm(), 0.0f);
            EXPECT_NEAR(rig.part.coefficient(), rig.part.cutoffTarget(), 1e-5f);
        } else if (depth > 0.5f) {
            EXPECT_GT(rig.part.envelopeTerm(), 1.0f);
            EXPECT_GT(rig.part.coefficient(), 2.0f * rig.part.cutoffTarget());
        } else {
            EXPECT_LT(rig.part.envelopeTerm(), -1.0f);
            EXPECT_LT(rig.part.coefficient(), 0.5f * rig.part.cutoffTarget());
        }
    }
}

TEST(VintageFilterPart, CutoffIsCappedUnderFullModulation)
{
    Rig rig;
    rig.set(VintageFilter::kCutoff, 1.0f);
    rig.set(VintageFilter::kEnvDepth, 1.0f);
    rig.set(VintageFilter::kLfoDepth, 1.0f);
    rig.set(VintageFilter::kLfoRate, 1.0f);
    float highest = 0.0f;
    const Stereo loud = fx1::seededNoise(512, 0.9f, 3);
    for (int b = 0; b < 100; ++b) {
        const Stereo out = rig.render(loud);
        highest = std::max(highest, rig.part.coefficient());
        ASSERT_TRUE(fx1::allFinite(out));
    }
    EXPECT_LE(highest, VintageFilter::kCutoffCap + 1e-6f);
    EXPECT_NEAR(highest, VintageFilter::kCutoffCap, 1e-4f);
}

// Counts the display-changed notices of one parameter.
class DisplayNotices : public qkObserver
{
public:
    void notify(qkDSP*, int code, int index, float, const void*, int) override
    {
        if (code == kParameterChanged && index == VintageFilter::kLfoRate)
            ++count;
    }
    int count = 0;
};

TEST(VintageFilterPart, SyncedLfoStartsAtTheReferenceBeatAndDriftsToTheTransport)
{
    Rig rig(44100.0f, 120.0, 0.0);
    DisplayNotices notices;
    ASSERT_TRUE(rig.part.addObserver(&notices));
    EXPECT_EQ(rig.text(VintageFilter::kLfoRate), "1.00");
    rig.set(VintageFilter::kLfoSync, 1.0f);
    rig.part.idle();
    EXPECT_EQ(notices.count, 1); // editors re-read the rate's record
    rig.set(VintageFilter::kLfoRate, 9.0f / 15.0f); // "4": one cycle per beat
    EXPECT_EQ(rig.text(VintageFilter::kLfoRate), "4");
    rig.set(VintageFilter::kLfoDepth, 0.5f);
    rig.part.resync(0x68, 0.0);
    // Two units of phase per beat: 2 x 1/22050 per frame, 22 frames a step.
    EXPECT_NEAR(rig.part.lfoIncrement(), 22.0f * 2.0f / 22050.0f, 1e-7f);
    const Stereo noise = fx1::seededNoise(512, 0.3f, 4);
    (void)rig.render(noise, 512);
    EXPECT_NEAR(rig.part.lfoPhase(), 512.0f * 2.0f / 22050.0f, 0.01f);
    // The transport jumps a quarter beat ahead: the LFO follows it gradually.
    rig.stream.setCurrentBeat(rig.stream.getCurrentBeat() + 0.25);
    float previous = rig.part.lfoPhase();
    float largestStep = 0.0f;
    for (int b = 0; b < 86; ++b) { // 1 s
        (void)rig.render(noise, 512);
        float step = rig.part.lfoPhase() - previous;
        if (step < -1.0f)
            step += 2.0f;
        largestStep = std::max(largestStep, step);
        previous = rig.part.lfoPhase();
    }
    EXPECT_LT(largestStep, 0.2f); // a jump of a quarter beat would be 0.5
    const double beats = rig.stream.getCurrentBeat() - rig.stream.getReferenceBeat();
    const auto expected = static_cast<float>(std::fmod(beats * 2.0 + 1.0, 2.0) - 1.0);
    float error = std::fabs(rig.part.lfoPhase() - expected);
    error = std::min(error, 2.0f - error);
    EXPECT_LT(error, 0.05f);
    // resync without flags changes nothing; a tempo change takes the new tempo.
    const float increment = rig.part.lfoIncrement();
    (void)rig.stream.setTempo(60.0);
    rig.part.resync(0, 0.0);
    EXPECT_EQ(rig.part.lfoIncrement(), increment);
    rig.part.resync(0x20, 0.0);
    EXPECT_NEAR(rig.part.lfoIncrement(), 0.5f * increment, 1e-7f);
    rig.part.removeObserver(&notices);
}

TEST(VintageFilterPart, SilentBlocksKeepTheLfoOnItsCourse)
{
    for (const bool sync : { false, true }) {
        Rig rig(44100.0f, 120.0, 0.3);
        rig.set(VintageFilter::kLfoSync, sync ? 1.0f : 0.0f);
        rig.set(VintageFilter::kLfoRate, 0.6f);
        rig.part.resync(0x68, 0.0);
        (void)rig.render(Stereo(44100), 512, ZqEffect::kInputSilent);
        ASSERT_NE(rig.lastFlags & ZqEffect::kOutputSilent, 0);
        // Silent, the phase still moves: to the transport's when synced, by the increment when free.
        // The last block (68 frames) started at the transport's beat then.
        const double lastBlockBeat = rig.stream.getCurrentBeat() - 68.0 / 22050.0;
        const double expected = sync ? std::fmod(lastBlockBeat * 2.0 + 1.0, 2.0) - 1.0
                                     : std::fmod(44100.0 / 22.0 * rig.part.lfoIncrement() + 1.0, 2.0) - 1.0;
        EXPECT_GT(std::fabs(expected), 0.3);
        EXPECT_NEAR(rig.part.lfoPhase(), expected, 0.02) << sync;
    }
}

TEST(VintageFilterPart, RingingTailRendersUntilItsOutputFalls)
{
    Rig rig;
    rig.set(VintageFilter::kResonance, 0.935f); // just below the self-oscillating push
    rig.set(VintageFilter::kCutoff, 0.4f);
    (void)rig.render(fx1::seededNoise(2048, 0.5f, 5));
    int blocks = 0;
    int lastLoud = -1;
    const long tailBlocks = rig.part.tailLength() / 512 + 1;
    for (; blocks < 2000; ++blocks) {
        const Stereo out = rig.render(Stereo(512), 512, ZqEffect::kInputSilent);
        if (rig.lastFlags & ZqEffect::kOutputSilent)
            break;
        if (peak(out) > 1e-6f)
            lastLoud = blocks;
    }
    ASSERT_LT(blocks, 2000);
    EXPECT_GT(lastLoud, tailBlocks); // it rang longer than the plain tail
    EXPECT_GE(blocks - lastLoud, tailBlocks - 1);
    EXPECT_LE(blocks - lastLoud, tailBlocks + 1);
}

TEST(VintageFilterPart, BadValuesAndRatesStayFinite)
{
    for (const float rate : { 8000.0f, 16000.0f, 192000.0f }) {
        Rig rig(rate);
        rig.set(VintageFilter::kResonance, 1.0f);
        rig.set(VintageFilter::kFat, 1.0f);
        rig.set(VintageFilter::kCutoff, std::numeric_limits<float>::quiet_NaN());
        rig.set(VintageFilter::kEnvDepth, std::numeric_limits<float>::infinity());
        rig.set(VintageFilter::kMode, 0.5f);
        EXPECT_EQ(rig.part.getParameter(VintageFilter::kCutoff), 0.5f) << rate;
        Stereo in = fx1::seededNoise(16384, 2.0f, 6);
        in.left[100] = std::numeric_limits<float>::infinity();
        in.right[200] = std::numeric_limits<float>::quiet_NaN();
        in.left[300] = 1e30f;
        const Stereo out = rig.render(in);
        EXPECT_TRUE(fx1::allFinite(out)) << rate;
        // The spike rings out; the loop's limiter keeps the rest bounded.
        Stereo tail(4096);
        std::copy(out.left.end() - 4096, out.left.end(), tail.left.begin());
        std::copy(out.right.end() - 4096, out.right.end(), tail.right.begin());
        EXPECT_LT(peak(tail), 20.0f) << rate;
    }
}

TEST(VintageFilterPart, RendersWithoutAllocationLockOrLog)
{
    if (!ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook))
        GTEST_SKIP() << "this build counts no allocations";
    Rig rig;
    rig.set(VintageFilter::kLfoDepth, 0.7f);
    Stereo io = fx1::seededNoise(512, 0.5f, 7);
    const ulvo::RealtimeScope::Counts counts = fx1::countSilentTailBlocks(rig, io, [&rig](int block) {
        if (block == 40)
            rig.part.setParameter(VintageFilter::kMode, 1.0f);
        if (block == 60)
            rig.part.setParameter(VintageFilter::kLfoSync, 1.0f);
        if (block == 80)
            rig.part.resync(0x20, 0.0);
    });
    EXPECT_EQ(counts.allocations, 0u);
    EXPECT_EQ(counts.lockWaits, 0u);
    EXPECT_EQ(counts.logCalls, 0u);
}

TEST(VintageFilterPart, RendersCleanlyWhileAHostMovesItsParameters)
{
    fx3::renderWhileAHostMovesParameters<VintageFilter>();
}

} // namespace vintagefiltertest
