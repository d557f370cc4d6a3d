// The decimator: near identity at its defaults, its tick, hold and quantizer,
// the anti-aliasing mode, silence, the beat lock and the real-time rules.
#include "algotestsupport.h"

#include "engine/effects/vantordecimator.h"

namespace
{

using namespace algotest;
using Algo = VantorDecimatorAlgo;

struct Decimator : OneDeck<Algo> {
    explicit Decimator(float rate = 44100.0f, bool synced = false)
        : OneDeck<Algo>(synced ? &VantorDecimator::createSynced : &VantorDecimator::create,
            synced ? "DecimatorSynced" : "Decimator", rate)
    {
    }
};

TEST(VantorDecimator, TheDefaultsAreNearlyTheIdentity)
{
    for (const float rate : { 44100.0f, 48000.0f }) {
        Decimator d(rate);
        EXPECT_EQ(d.algo().tickInterval(), static_cast<int>(0.00073f * rate));
        EXPECT_NEAR(std::log2(d.algo().levelCount()), 23.0f, 0.01f);
        const Stereo in = sineAt(1000.0, rate, static_cast<std::size_t>(rate));
        const Stereo out = d.render(in, 480);
        EXPECT_FLOAT_EQ(d.algo().holdFactor(), 1.0f);
        const auto from = static_cast<std::size_t>(rate * 0.5f);
        const double ratioDb = 20.0 * std::log10(rms(out.left, from, in.frames()) / rms(in.left, from, in.frames()));
        EXPECT_NEAR(ratioDb, 0.0, 0.01) << rate;
    }
    EXPECT_EQ(Decimator().algo().tickInterval(), 32);
}

TEST(VantorDecimator, TheSampleRateHoldsAndTheBitDepthQuantizes)
{
    Decimator d;
    d.value("SampleRate", 1.0f);
    d.value("BitDepth", 0.0f);
    EXPECT_FLOAT_EQ(d.algo().levelCount(), 1.0f);
    EXPECT_FLOAT_EQ(d.algo().quantizerStep(), 0.25f);
    const Stereo out = d.render(sineAt(100.0, 44100.0, 44100, 0.9f));
    EXPECT_NEAR(d.algo().holdFactor(), 44100.0f / 500.0f, 0.5f);
    EXPECT_TRUE(allFinite(out));
    // Held for about 88 frames at a time: the output moves only with the DC removal in between.
    int jumps = 0;
    for (std::size_t i = 22050; i < 44100; ++i)
        jumps += std::fabs(out.left[i] - out.left[i - 1]) > 0.05f ? 1 : 0;
    EXPECT_GE(jumps, 90); // two levels: two jumps per cycle of the 100 Hz sine
    EXPECT_LT(jumps, 22050 / 80);
}

TEST(VantorDecimator, EveryModeStaysBounded)
{
    const struct {
        const char* name;
        float value;
    } settings[][4] = {
        { { "Clip", 1.0f }, { "Noise", 1.0f }, { "Rectify", 1.0f }, { "BitDepth", 0.4f } },
        { { "SampleRate", 0.7f }, { "LfoDepth", 1.0f }, { "EnvDepth", 0.0f }, { "Mix", 0.5f } },
        { { "SampleRate", 0.9f }, { "LfoDepth", 0.0f }, { "EnvDepth", 1.0f }, { "BitDepth", 0.2f } },
    };
    for (const bool antiAlias : { false, true }) {
        for (const auto& set : settings) {
            Decimator d;
            d.on("AntiAlias", antiAlias);
            for (const auto& s : set)
                d.value(s.name, s.value);
            for (const char* wave : { "Sine", "Morse", "Random" }) {
                d.entry("LfoWave", wave);
                const Stereo out = d.render(sineAt(300.0, 44100.0, 22050, 0.9f), 256);
                EXPECT_TRUE(allFinite(out));
                EXPECT_LT(*std::max_element(out.left.begin(), out.left.end()), 4.0f);
            }
        }
    }
}

TEST(VantorDecimator, SilenceAfterTheTailWritesZerosAndKeepsTheLfoPace)
{
    Decimator d;
    Stereo in = constant(0.0f, 512);
    Stereo out = constant(0.5f, 512);
    float* i[2] = { in.left.data(), in.right.data() };
    float* o[2] = { out.left.data(), out.right.data() };
    long flags = 0;
    for (int block = 0; block < 20; ++block) {
        flags = ZqEffect::kInputSilent;
        d.effect->dsp(0)->audio(2, i, 2, o, 512, flags, 0);
    }
    EXPECT_NE(flags & ZqEffect::kOutputSilent, 0);
    EXPECT_EQ(out.left, in.left);
    const float before = d.algo().lfo().phase;
    flags = ZqEffect::kInputSilent;
    d.effect->dsp(0)->audio(2, i, 2, o, 320, flags, 0);
    EXPECT_NEAR(d.algo().lfo().phase, std::fmod(before + 10.0f * d.algo().lfoRate(), 1.0f), 1e-5f);
}

TEST(VantorDecimator, TheSyncedLfoFollowsTheBeatExceptRandom)
{
    Decimator d(44100.0f, true);
    EXPECT_TRUE(d.algo().lfoSynced());
    EXPECT_FALSE(d.slot.map->findProperty(d.path("LfoRate")));
    d.effect->setNormalizedRate(0.5f); // one cycle per beat
    EXPECT_FLOAT_EQ(d.algo().lfoRate(), static_cast<float>(d.info.getBeatsPerFrame()) * 32.0f);
    d.render(sineAt(300.0, 44100.0, 512), 512, 0.25);
    EXPECT_NEAR(d.algo().lfo().phase, 0.25f + 16.0f * d.algo().lfoRate(), 1e-3f);
    d.entry("LfoWave", "Random");
    const float before = d.algo().lfo().phase;
    d.render(sineAt(300.0, 44100.0, 512), 512, 3.7);
    EXPECT_NEAR(d.algo().lfo().phase, std::fmod(before + 16.0f * d.algo().lfoRate(), 1.0f), 1e-4f);
}

TEST(VantorDecimator, BadInputIsRefused)
{
    Decimator d;
    const float levels = d.algo().levelCount();
    d.algo().setParameter(Algo::kBitDepth, std::nanf(""));
    d.algo().setParameter(Algo::kDcBias, std::nanf(""));
    EXPECT_FLOAT_EQ(d.algo().levelCount(), levels);
    EXPECT_FALSE(d.algo().setData(qkFourCC("Zqzz"), nullptr, 0));
    EXPECT_FALSE(d.algo().setData(qkFourCC("DVCC"), nullptr, 0));
}

TEST(VantorDecimator, TheHiddenDcBiasIsClampedAndReportedLikeAnyParameter)
{
    struct Recorder : qkObserver {
        void notify(qkDSP*, int code, int index, float value, const void*, int) override
        {
            if (code == kParameterSet && index == Algo::kDcBias)
                values.push_back(value);
        }
        std::vector<float> values;
    } recorder;
    Decimator d;
    ASSERT_TRUE(d.algo().addObserver(&recorder));
    d.algo().setParameter(Algo::kDcBias, 1.5f);
    d.algo().setParameter(Algo::kDcBias, std::nanf(""));
    d.algo().setParameter(Algo::kDcBias, 0.25f);
    d.algo().removeObserver(&recorder);
    EXPECT_EQ(recorder.values, (std::vector<float> { 1.0f, 0.25f }));
    EXPECT_FLOAT_EQ(d.algo().getParameter(Algo::kDcBias), 0.25f);
}

TEST(VantorDecimator, RenderAndResetAllocateNothing)
{
    Decimator d;
    d.on("AntiAlias", true);
    d.value("SampleRate", 0.8f);
    EXPECT_TRUE(renderAndResetClean(d, [] {}));
}

} // namespace
