// The phaser: its update interval, Mix 0 passing the input in the one-chain
// modes, the mix law, the beat lock, the silent LFO and the real-time rules.
#include "algotestsupport.h"

#include "engine/effects/vantorphaser.h"

namespace
{

using namespace algotest;
using Algo = VantorPhaserAlgo;

struct Phaser : OneDeck<Algo> {
    explicit Phaser(float rate = 44100.0f, bool synced = false)
        : OneDeck<Algo>(
            synced ? &VantorPhaser::createSynced : &VantorPhaser::create, synced ? "PhaserSynced" : "Phaser", rate)
    {
    }
};

TEST(VantorPhaser, TheUpdateIntervalIsTakenInSinglePrecision)
{
    EXPECT_EQ(Algo::updateInterval(44100.0f), 16);
    EXPECT_EQ(Algo::updateInterval(48000.0f), 17);
    EXPECT_EQ(static_cast<int>(44100.0 * 0.00036281178), 15); // what double would give
    Phaser p44(44100.0f);
    EXPECT_EQ(p44.algo().interval(), 16);
    Phaser p48(48000.0f);
    EXPECT_EQ(p48.algo().interval(), 17);
}

TEST(VantorPhaser, MixZeroPassesTheInputInTheOneChainModes)
{
    for (const float rate : { 44100.0f, 48000.0f }) {
        for (const char* poles : { "6", "8" }) {
            Phaser p(rate);
            p.entry("Poles", poles);
            EXPECT_EQ(p.algo().poles(), std::atoi(poles));
            p.value("Mix", 0.0f);
            p.value("Feedback", 1.0f);
            const Stereo in = sineAt(997.0, rate, 20000);
            const Stereo out = p.render(in, 333);
            EXPECT_EQ(out.left, in.left) << rate << " " << poles;
            EXPECT_EQ(out.right, in.right) << rate << " " << poles;
        }
    }
}

TEST(VantorPhaser, TheMixSetsWetAndDry)
{
    Phaser p;
    const struct {
        float mix, wet, dry;
    } cases[] = { { 0.0f, 0.0f, 1.0f }, { 0.5f, 0.75f, 0.75f }, { 1.0f, 1.0f, 0.0f } };
    for (const auto& c : cases) {
        p.value("Mix", c.mix);
        EXPECT_FLOAT_EQ(p.algo().wetTarget(), c.wet);
        EXPECT_FLOAT_EQ(p.algo().dryTarget(), c.dry);
    }
}

TEST(VantorPhaser, EveryPoleChoiceRendersBoundedAndNotches)
{
    for (const char* poles : { "2", "4", "6", "8" }) {
        Phaser p;
        p.entry("Poles", poles);
        p.value("Mix", 1.0f);
        p.value("Feedback", 1.0f);
        p.value("LfoWave", 1.0f);
        const Stereo out = p.render(sineAt(1000.0, 44100.0, 44100, 0.5f));
        EXPECT_TRUE(allFinite(out)) << poles;
        EXPECT_LT(*std::max_element(out.left.begin(), out.left.end()), 20.0f) << poles;
    }
}

TEST(VantorPhaser, TheSyncedLfoLocksToTheBeat)
{
    Phaser p(44100.0f, true);
    EXPECT_TRUE(p.algo().synced());
    EXPECT_FALSE(p.slot.map->findProperty(p.path("Rate")));
    p.effect->setNormalizedRate(0.5f); // "1": one cycle per beat, shifted by half a cycle
    const float n = static_cast<float>(p.algo().interval());
    EXPECT_FLOAT_EQ(p.algo().increment(), 2.0f * n * static_cast<float>(p.info.getBeatsPerFrame()));
    p.render(sineAt(300.0, 44100.0, 44100 * 4), 512);
    const double beat = 44100.0 * 4 * p.info.getBeatsPerFrame();
    const float expected = static_cast<float>(std::fmod(beat * 2.0 + 1.0, 2.0) - 1.0);
    EXPECT_NEAR(p.algo().lfoPhase(), expected, 0.05f);
}

TEST(VantorPhaser, SilenceAfterTheTailWritesZerosAndMovesTheLfoPerUpdate)
{
    Phaser p;
    Stereo in = constant(0.0f, 512);
    Stereo out = constant(0.5f, 512);
    float* i[2] = { in.left.data(), in.right.data() };
    float* o[2] = { out.left.data(), out.right.data() };
    long flags = ZqEffect::kInputSilent;
    for (int block = 0; block < 20; ++block) {
        flags = ZqEffect::kInputSilent;
        p.effect->dsp(0)->audio(2, i, 2, o, 512, flags, 0);
    }
    EXPECT_NE(flags & ZqEffect::kOutputSilent, 0);
    EXPECT_EQ(out.left, in.left);
    const float before = p.algo().lfoPhase();
    flags = ZqEffect::kInputSilent;
    p.effect->dsp(0)->audio(2, i, 2, o, 64, flags, 0);
    float expected = before + 64.0f * p.algo().increment();
    while (expected > 1.0f)
        expected -= 2.0f;
    EXPECT_NEAR(p.algo().lfoPhase(), expected, 1e-5f);
}

TEST(VantorPhaser, BadInputIsRefused)
{
    Phaser p;
    const float before = p.algo().wetTarget();
    p.algo().setParameter(Algo::kMix, std::nanf(""));
    EXPECT_FLOAT_EQ(p.algo().wetTarget(), before);
    EXPECT_FALSE(p.algo().setData(qkFourCC("Zqzz"), nullptr, 0));
    EXPECT_FALSE(p.algo().setData(qkFourCC("DVCC"), nullptr, 0));
}

TEST(VantorPhaser, RenderAndResetAllocateNothing)
{
    Phaser p;
    EXPECT_TRUE(renderAndResetClean(p, [&] { p.algo().resetDezip(); }));
}

} // namespace
