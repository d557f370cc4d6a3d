// The flanger: its table, the feedback and mix laws, the 'Zqzz' clamp, the
// sweep's shapes, the sync lock to the song position, the trigger and its
// two-beat return, the line's room and the tail.
#include "corefxrig.h"

#include "soundengine/framework/zqpartfactory.h"
#include "soundengine/parts/effects/flanger.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

using FlangerRig = corefx::Rig<Flanger>;

// Renders `seconds` of a sine block by block, moving the stream's beat on as the patch does.
void renderWithBeat(FlangerRig& rig, double seconds, float amplitude = 0.5f)
{
    const long blocks = static_cast<long>(seconds * rig.stream.getSampleRate() / corefx::kBlock);
    std::vector<float> l(corefx::kBlock), r(corefx::kBlock);
    for (long b = 0; b < blocks; ++b) {
        for (long i = 0; i < corefx::kBlock; ++i)
            l[i] = r[i] = amplitude * std::sin(0.05f * static_cast<float>(b * corefx::kBlock + i));
        float* io[2] = { l.data(), r.data() };
        long flags = 0;
        rig.part.render(io, io, corefx::kBlock, flags, 0);
        (void)rig.stream.updateCurrentBeat(static_cast<int>(corefx::kBlock));
    }
}

TEST(Flanger, HasItsElevenParametersWithATriggerButtonAndIsMadeByTheFactory)
{
    FlangerRig rig;
    ASSERT_EQ(rig.part.numParameters(), 11);
    const char* const names[] = { "Trigger", "Sync", "Rate", "Depth", "PreDelay", "Feedback", "Invert", "LowCut",
        "LfoWave", "LfoPhase", "Mix" };
    const float defaults[] = { 0.0f, 0.0f, 0.5f, 0.5f, 0.25f, 0.5f, 0.0f, 0.0f, 0.0f, 0.5f, 0.5f };
    for (long i = 0; i < 11; ++i) {
        EXPECT_STREQ(rig.part.getParameterInfo(i)->name, names[i]);
        EXPECT_FLOAT_EQ(rig.part.getParameter(i), defaults[i]) << names[i];
    }
    EXPECT_EQ(rig.part.getParameterInfo(Flanger::kTrigger)->kind, qkFourCC("butn"));
    EXPECT_STREQ(
        rig.part.getParameterInfo(Flanger::kLfoWave)->description, "Adjust from triangle to sine wave modulation");
    EXPECT_NEAR(rig.part.depthTarget(), 0.003f * 44100.0f, 1e-2);
    EXPECT_NEAR(rig.part.preDelayTarget(), 0.00075f * 44100.0f, 1e-2);
    EXPECT_NE(ZqPartFactory::builtIn().create("Flanger", nullptr, &rig.stream), nullptr);
    EXPECT_EQ(ZqPartFactory::builtIn().partCategory("Flanger"), 4);
}

TEST(Flanger, FollowsItsFeedbackAndMixLaws)
{
    struct Row {
        float feedback, mix, invert, f, dry, wet;
    };
    const float scale = 1.0f - 0.000122f * std::pow(4.05f, 6.0f); // about 0.4616
    const Row rows[] = {
        { 0.5f, 0.5f, 0.0f, 0.0f, 0.75f, 0.75f },
        { 0.0f, 0.5f, 0.0f, -4.05f, 0.75f, 0.75f * scale },
        { 1.0f, 0.5f, 0.0f, 4.05f, 0.75f, 0.75f * scale },
        { 0.5f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f },
        { 0.5f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f },
        { 0.5f, 1.0f, 1.0f, 0.0f, 0.0f, -1.0f },
    };
    EXPECT_NEAR(scale, 0.4616f, 1e-4);
    for (const Row& row : rows) {
        FlangerRig rig;
        rig.set(Flanger::kInvert, row.invert);
        rig.set(Flanger::kMix, row.mix);
        rig.set(Flanger::kFeedback, row.feedback);
        EXPECT_NEAR(rig.part.feedbackTarget(), row.f, 1e-5) << row.feedback;
        EXPECT_NEAR(rig.part.dryTarget(), row.dry, 1e-5) << row.feedback << " " << row.mix;
        EXPECT_NEAR(rig.part.wetTarget(), row.wet, 1e-5) << row.feedback << " " << row.mix;
    }
}

TEST(Flanger, TheShortenNoticeClampsTheFeedbackAtEveryFeedbackUntilItChanges)
{
    FlangerRig rig;
    EXPECT_FALSE(rig.part.setData(qkFourCC("abcd"), nullptr, 0));
    for (int k = 0; k <= 20; ++k) {
        const float v = static_cast<float>(k) / 20.0f;
        rig.set(Flanger::kFeedback, v);
        const float f = (v - 0.5f) * 8.1f;
        EXPECT_TRUE(rig.part.setData(Flanger::kShortenTailId, nullptr, 0));
        std::vector<float> l = corefx::sine(4096, 300.0, 0.5, 44100.0), r = l;
        rig.render(l, r);
        EXPECT_NEAR(rig.part.feedbackTarget(), std::clamp(f, -3.0f, 3.0f), 1e-5) << v;
        for (float s : l)
            ASSERT_TRUE(std::isfinite(s) && std::fabs(s) < 10.0f) << v;
    }
    rig.set(Flanger::kFeedback, 1.0f);
    EXPECT_NEAR(rig.part.feedbackTarget(), 4.05f, 1e-5);
}

TEST(Flanger, SweepsATriangleAParabolaOrAFlatEndedCurve)
{
    for (const float p : { -1.0f, -0.6f, -0.25f, 0.0f, 0.3f, 0.8f, 1.0f }) {
        EXPECT_NEAR(Flanger::shape(p, 0.0f), std::fabs(p), 1e-6) << p;
        EXPECT_NEAR(Flanger::shape(p, 1.0f), p * p, 1e-6) << p;
        EXPECT_NEAR(Flanger::shape(p, 2.0f), 2.0f * p * p - p * p * p * p, 1e-6) << p;
    }
}

TEST(Flanger, SyncFourLocksOneCyclePerBeatToTheReferenceBeatOnItsOwnDisplay)
{
    FlangerRig rig(44100.0f, 120.0);
    FlangerRig free;
    rig.set(Flanger::kSync, 1.0f);
    rig.set(Flanger::kRate, 9.0f / 15.0f);
    EXPECT_EQ(rig.text(Flanger::kRate), "4");
    EXPECT_NE(rig.part.getParameterInfo(Flanger::kRate)->type, free.part.getParameterInfo(Flanger::kRate)->type);
    EXPECT_EQ(free.part.getParameterInfo(Flanger::kRate)->type, &ZqEffect::P_LfoRate());
    // One cycle (two phase units) per beat: 2 × 120 / 60 / 44100 per sample.
    EXPECT_NEAR(rig.part.phaseIncrement(), 2.0f * 2.0f / 44100.0f, 1e-9);
    (void)rig.stream.setCurrentBeat(0.37);
    renderWithBeat(rig, 3.0);
    const double beat = rig.stream.getCurrentBeat() - rig.stream.getReferenceBeat();
    const double expected = std::fmod(beat * 2.0 + 1.0, 2.0) - 1.0;
    double error = std::fabs(rig.part.lfoPhase() - expected);
    error = std::min(error, 2.0 - error);
    EXPECT_LT(error, 0.01) << beat;
}

TEST(Flanger, TheTriggerRestartsTheSweepAtHalfMixAndReturnsOverTwoBeats)
{
    FlangerRig rig(44100.0f, 120.0);
    rig.set(Flanger::kMix, 0.2f);
    renderWithBeat(rig, 0.3);
    EXPECT_NEAR(rig.part.currentDry(), 0.96f, 1e-3);
    EXPECT_NEAR(rig.part.currentWet(), 0.36f, 1e-3);
    rig.set(Flanger::kTrigger, 1.0f);
    std::vector<float> l(1, 0.1f), r(1, 0.1f);
    rig.render(l, r);
    EXPECT_NEAR(rig.part.lfoPhase(), rig.part.phaseIncrement(), 1e-6);
    renderWithBeat(rig, 0.5);
    EXPECT_NEAR(rig.part.currentDry(), 0.75f, 2e-3);
    EXPECT_NEAR(rig.part.currentWet(), 0.75f, 2e-3);
    rig.set(Flanger::kTrigger, 0.0f);
    renderWithBeat(rig, 0.5); // one beat: half way down the envelope
    EXPECT_GT(rig.part.currentDry(), 0.75f + 0.01f);
    EXPECT_LT(rig.part.currentDry(), 0.96f - 0.01f);
    renderWithBeat(rig, 0.8); // two beats and the glide
    EXPECT_NEAR(rig.part.currentDry(), 0.96f, 2e-3);
    EXPECT_NEAR(rig.part.currentWet(), 0.36f, 2e-3);
}

TEST(Flanger, TheLongestDelayFitsTheLineAtEveryFeedback)
{
    for (const float rate : { 44100.0f, 48000.0f }) {
        FlangerRig rig(rate);
        rig.set(Flanger::kDepth, 1.0f);
        rig.set(Flanger::kPreDelay, 1.0f);
        EXPECT_EQ(rig.part.lineFloats(), 2 * static_cast<int>(0.04f * rate));
        EXPECT_LT(rig.part.depthTarget() + rig.part.preDelayTarget() + 3.0f, rig.part.lineFloats() / 2.0f);
        for (const float feedback : { 0.0f, 1.0f }) {
            rig.set(Flanger::kFeedback, feedback);
            rig.set(Flanger::kLfoWave, 1.0f);
            std::vector<float> l = corefx::sine(static_cast<std::size_t>(rate), 200.0, 0.9, rate), r = l;
            rig.render(l, r);
            for (float s : l)
                ASSERT_TRUE(std::isfinite(s));
            EXPECT_LT(corefx::peak(l, 0, l.size()), 4.0);
        }
    }
}

TEST(Flanger, MixZeroPassesTheInputAndTheTailFollowsTheOutput)
{
    FlangerRig rig;
    rig.set(Flanger::kMix, 0.0f);
    rig.part.reset(&rig.stream);
    const std::vector<float> x = corefx::sine(22050, 440.0, 0.5, 44100.0);
    std::vector<float> l = x, r = x;
    rig.render(l, r);
    for (std::size_t i = 0; i < l.size(); ++i)
        ASSERT_NEAR(l[i], x[i], 1e-6) << i;

    // Strong feedback rings on after the input stops; the flag comes once the
    // output has stayed below 1e-6 for the hold. (At the extremes the loop
    // sustains itself: that is what the 'Zqzz' clamp is for.)
    FlangerRig ringing;
    ringing.set(Flanger::kFeedback, 0.85f);
    std::vector<float> s = corefx::sine(8192, 440.0, 0.5, 44100.0), t = s;
    ringing.render(s, t);
    std::vector<float> a(corefx::kBlock, 0.0f), b = a;
    long blocks = 0;
    long flags = 0;
    do {
        std::fill(a.begin(), a.end(), 0.0f);
        std::fill(b.begin(), b.end(), 0.0f);
        flags = ringing.render(a, b, ZqEffect::kInputSilent);
        ++blocks;
    } while (!(flags & ZqEffect::kOutputSilent) && blocks < 2000);
    EXPECT_GE(blocks, 19);
    EXPECT_LT(blocks, 2000);
    std::fill(a.begin(), a.end(), 0.25f);
    EXPECT_TRUE(ringing.render(a, b, ZqEffect::kInputSilent) & ZqEffect::kOutputSilent);
    EXPECT_EQ(a[5], 0.25f);
}

} // namespace
