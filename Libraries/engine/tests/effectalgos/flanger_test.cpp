// The flanger: its gain law, low cut, smoothing that never settles by itself,
// Mix 0 passing the input untouched, the beat lock, the trigger and the
// real-time rules.
#include "algotestsupport.h"

#include "engine/effects/vantorflanger.h"

namespace
{

using namespace algotest;
using Algo = VantorFlangerAlgo;

struct Flanger : OneDeck<Algo> {
    explicit Flanger(float rate = 44100.0f, bool synced = false)
        : OneDeck<Algo>(
            synced ? &VantorFlanger::createSynced : &VantorFlanger::create, synced ? "FlangerSynced" : "Flanger", rate)
    {
    }
};

TEST(VantorFlanger, MixAndFeedbackSetTheGains)
{
    Flanger f;
    // Mix 0.5, feedback 0.
    EXPECT_FLOAT_EQ(f.algo().dryTarget(), 0.9375f);
    EXPECT_FLOAT_EQ(f.algo().wetTarget(), 0.4375f);
    const struct {
        float feedback;
        float expected;
    } cases[] = { { 0.0f, -4.05f }, { 1.0f, 4.05f }, { 0.75f, 2.025f } };
    for (const auto& c : cases) {
        f.value("Feedback", c.feedback);
        const float fb = f.algo().feedbackTarget();
        EXPECT_NEAR(fb, c.expected, 1e-5f);
        EXPECT_NEAR(f.algo().wetTarget(), 0.4375f * (1.0f - 0.000122f * std::pow(fb, 6.0f)), 1e-6f);
    }
    // At the extremes the wet gain sinks to about 0.46 of its value.
    f.value("Feedback", 1.0f);
    EXPECT_NEAR(f.algo().wetTarget() / 0.4375f, 0.46f, 0.01f);
    f.on("Invert", true);
    EXPECT_LT(f.algo().wetTarget(), 0.0f);
    f.value("Mix", 0.0f);
    EXPECT_FLOAT_EQ(f.algo().dryTarget(), 1.0f);
    EXPECT_FLOAT_EQ(std::fabs(f.algo().wetTarget()), 0.0f);
}

TEST(VantorFlanger, ALowCutNearZeroUsesFiveHertz)
{
    for (const float rate : { 44100.0f, 48000.0f }) {
        Flanger f(rate);
        f.value("LowCut", 0.005f);
        EXPECT_FLOAT_EQ(f.algo().lowCutCoefficient(), ZqEffect::onePoleCoeff(5.0f / rate));
        f.value("LowCut", 0.0f);
        EXPECT_FLOAT_EQ(f.algo().lowCutCoefficient(), ZqEffect::onePoleCoeff(5.0f / rate));
        f.value("LowCut", 1.0f);
        EXPECT_NEAR(f.algo().lowCutCoefficient(), ZqEffect::onePoleCoeff(1000.0f / rate), 1e-5f);
    }
}

TEST(VantorFlanger, RenderingNeverClearsTheDirtyFlag)
{
    Flanger f;
    f.render(sineAt(440.0, 44100.0, 2048));
    f.algo().resetDezip();
    EXPECT_FALSE(f.algo().dirty());
    f.value("Depth", 0.7f);
    EXPECT_TRUE(f.algo().dirty());
    f.render(sineAt(440.0, 44100.0, 44100));
    EXPECT_TRUE(f.algo().dirty());
}

TEST(VantorFlanger, MixZeroPassesTheInputBitForBit)
{
    for (const float rate : { 44100.0f, 48000.0f }) {
        Flanger f(rate);
        f.value("Mix", 0.0f);
        f.value("Feedback", 1.0f);
        const Stereo in = sineAt(997.0, rate, 20000);
        const Stereo out = f.render(in, 333);
        EXPECT_EQ(out.left, in.left);
        EXPECT_EQ(out.right, in.right);
    }
}

TEST(VantorFlanger, TheDelayLineHoldsFortyMillisecondsAndFullFeedbackStaysBounded)
{
    for (const float rate : { 44100.0f, 48000.0f, 192000.0f }) {
        Flanger f(rate);
        EXPECT_EQ(f.algo().delayLength(), 2 * static_cast<int>(0.04f * rate));
        f.value("Feedback", 1.0f);
        f.value("Depth", 1.0f);
        f.value("PreDelay", 1.0f);
        f.value("Mix", 1.0f);
        const Stereo out = f.render(sineAt(200.0, rate, 48000, 1.0f), 1024);
        EXPECT_TRUE(allFinite(out));
        EXPECT_LT(std::fabs(*std::max_element(out.left.begin(), out.left.end())), 8.0f);
    }
}

TEST(VantorFlanger, TheSyncedSweepLocksToTheBeat)
{
    Flanger f(44100.0f, true);
    EXPECT_TRUE(f.algo().synced());
    // No "Rate" property while synced: the bank's rate drives it ("1": one sweep per beat).
    EXPECT_FALSE(f.slot.map->findProperty(f.path("Rate")));
    f.effect->setNormalizedRate(0.5f);
    EXPECT_FLOAT_EQ(f.algo().lfoIncrement(), 2.0f * static_cast<float>(f.info.getBeatsPerFrame()));
    // Starting half a beat away, the phase error is worked off at 4 per second.
    f.render(sineAt(300.0, 44100.0, 44100 * 4), 512, 0.5);
    const double beat = 0.5 + 44100.0 * 4 * f.info.getBeatsPerFrame();
    float expected = static_cast<float>(std::fmod(2.0 * beat + 1.0, 2.0) - 1.0);
    EXPECT_NEAR(f.algo().lfoPhase(), expected, 0.02f);
}

TEST(VantorFlanger, TheTriggerRestartsTheSweepAtHalfMix)
{
    Flanger f;
    f.value("Mix", 1.0f);
    f.render(sineAt(300.0, 44100.0, 4096));
    f.on("Trigger", true);
    f.render(sineAt(300.0, 44100.0, 512));
    EXPECT_FLOAT_EQ(f.algo().renderedDryTarget(), 0.9375f);
    // The knobs' targets stay the knobs' own while the trigger holds, and a
    // knob moved meanwhile does not replace the trigger's half mix.
    EXPECT_FLOAT_EQ(f.algo().dryTarget(), 0.75f);
    f.value("Mix", 0.0f);
    f.render(sineAt(300.0, 44100.0, 512));
    EXPECT_FLOAT_EQ(f.algo().renderedDryTarget(), 0.9375f);
    EXPECT_FLOAT_EQ(f.algo().dryTarget(), 1.0f);
    f.value("Mix", 1.0f);
    f.on("Trigger", false);
    // Two beats at 120 BPM: one second; the mix glides back to Mix 1.
    f.render(sineAt(300.0, 44100.0, 44100 + 1024));
    EXPECT_FLOAT_EQ(f.algo().renderedDryTarget(), 0.75f);
}

TEST(VantorFlanger, BadInputIsRefused)
{
    Flanger f;
    const float before = f.algo().feedbackTarget();
    f.algo().setParameter(Algo::kFeedback, std::nanf(""));
    EXPECT_FLOAT_EQ(f.algo().feedbackTarget(), before);
    EXPECT_FALSE(f.algo().setData(qkFourCC("DVCC"), nullptr, 0));
    EXPECT_FALSE(f.algo().setData(13, nullptr, 0));
    f.value("Feedback", 1.0f);
    EXPECT_TRUE(f.algo().setData(qkFourCC("Zqzz"), nullptr, 0));
    EXPECT_FLOAT_EQ(f.algo().feedbackTarget(), 3.0f);
}

TEST(VantorFlanger, TheSilentPathWritesZeros)
{
    Flanger f;
    f.algo().resetDezip();
    Stereo out = constant(0.5f, 512);
    Stereo in = constant(0.0f, 512);
    float* i[2] = { in.left.data(), in.right.data() };
    float* o[2] = { out.left.data(), out.right.data() };
    for (int block = 0; block < 40; ++block) {
        long flags = ZqEffect::kInputSilent;
        f.effect->dsp(0)->audio(2, i, 2, o, 512, flags, 0);
    }
    EXPECT_EQ(out.left, in.left);
    EXPECT_EQ(out.right, in.right);
}

TEST(VantorFlanger, RenderAndResetAllocateNothing)
{
    Flanger f;
    f.value("Feedback", 0.9f);
    EXPECT_TRUE(renderAndResetClean(f, [&] { f.algo().resetDezip(); }));
}

} // namespace
