// The FM synth: pitch, the modulator ratios and depths, velocity and key
// scaling, channels, voices per note and the release, a host thread
// changing parameters while it plays, and nothing allocated, locked or
// logged in render and midi.
#include "keysynthsrig.h"

#include "soundengine/parts/synths/fmsynth.h"

#include <gtest/gtest.h>

namespace
{

using keysynths::allFinite;
using keysynths::peak;
using FmRig = keysynths::Rig<FMSynth>;
using P = FMSynth;

FMSynth::Voice& newest(FmRig& rig)
{
    return *P::recordOf(rig.part.voices());
}

TEST(FMSynth, NoteSixtyNineStepsAtFourHundredFortyHertz)
{
    FmRig rig;
    ASSERT_EQ(rig.noteOn(69, 100), 1);
    EXPECT_NEAR(newest(rig).carrierStep, 2.0 * 440.0 / 44100.0, 1e-7);
    const std::vector<float> out = rig.render(4096);
    EXPECT_TRUE(allFinite(out));
    EXPECT_GT(peak(out), 0.15f) << "the wave tops at 0.328 times (100 / 127)²";
    // The defaults: ratio 2 (0.05 of 0..32) and 16 (0.5), depths 0.2² and 0.5².
    EXPECT_FLOAT_EQ(rig.part.ratio1(), 2.0f);
    EXPECT_FLOAT_EQ(rig.part.ratio2(), 16.0f);
    EXPECT_FLOAT_EQ(rig.part.depth1(), 0.04f);
    EXPECT_FLOAT_EQ(rig.part.depth2(), 0.25f);
    EXPECT_FLOAT_EQ(newest(rig).step1, 2.0f * newest(rig).carrierStep);
}

TEST(FMSynth, RatiosAreCoarseStepsPlusTheFineValueSquared)
{
    FmRig rig;
    rig.part.setParameter(P::M1Ratio, 1.0f / 32.0f);
    rig.part.setParameter(P::M1Fine, 0.5f);
    EXPECT_FLOAT_EQ(rig.part.ratio1(), 1.25f);
    rig.part.setParameter(P::M2Ratio, 1.0f);
    EXPECT_FLOAT_EQ(rig.part.ratio2(), 32.0f);
    rig.part.setParameter(P::M2Fine, std::nanf(""));
    EXPECT_FLOAT_EQ(rig.part.ratio2(), 32.0f) << "a NaN is refused";
    // Ratio 0 with fine 0 silences modulator 1: the same sound as no depth at all.
    FmRig silent, none;
    for (FmRig* r : { &silent, &none }) {
        r->part.setParameter(P::M2Depth, 0.0f);
        (void)r->noteOn(60, 100);
    }
    silent.part.setParameter(P::M1Ratio, 0.0f);
    silent.part.setParameter(P::M1Depth, 1.0f);
    none.part.setParameter(P::M1Depth, 0.0f);
    EXPECT_EQ(silent.render(2048), none.render(2048));
    EXPECT_EQ(newest(silent).phase1, 0.0f);
    EXPECT_GT(newest(silent).depth1, 0.0f);
}

TEST(FMSynth, VelocityAndKeyScaleTheModulatorDepths)
{
    struct Case {
        float sensitivity;
        int velocity;
        float scale; // at note 60
    };
    for (const Case c : { Case { 0.0f, 1, 0.5f }, Case { 0.0f, 64, 0.5f }, Case { 0.0f, 127, 0.5f },
             Case { 1.0f, 127, 0.999936f }, Case { 1.0f, 1, 0.0f }, Case { 0.5f, 127, 0.749968f } }) {
        FmRig rig;
        rig.part.setParameter(P::M1VelSens, c.sensitivity);
        rig.part.setParameter(P::M2VelSens, c.sensitivity);
        ASSERT_EQ(rig.noteOn(60, c.velocity), 1);
        EXPECT_NEAR(newest(rig).scale1, c.scale, 1e-5f) << c.sensitivity << " " << c.velocity;
        EXPECT_NEAR(newest(rig).scale2, c.scale, 1e-5f);
        ASSERT_EQ(rig.noteOn(72, c.velocity), 1);
        EXPECT_NEAR(newest(rig).scale1, 2.0f * c.scale, 1e-4f) << "an octave up, twice the depth";
    }
}

TEST(FMSynth, ChannelTwoIsIgnoredAndOneNoteOffReleasesEveryVoiceOfItsKey)
{
    FmRig rig;
    EXPECT_EQ(rig.send(0x91, 60, 100), 0);
    EXPECT_EQ(rig.send(0x81, 60, 0), 0);
    EXPECT_EQ(rig.part.numVoices(), 0);
    EXPECT_EQ(rig.send(0xB0, 120, 0), 0);
    ASSERT_EQ(rig.noteOn(60), 1);
    ASSERT_EQ(rig.send(0x90, 60, 90), 1) << "a raw note-on plays too";
    ASSERT_EQ(rig.noteOn(64), 1);
    EXPECT_EQ(rig.part.numVoices(), 3);
    EXPECT_EQ(rig.send(0x90, 60, 0), 1);
    int released = 0;
    for (ZqVoice* v = rig.part.voices(); v; v = v->nextOfUser)
        released += P::recordOf(v)->amplitudeFactor == P::kRelease ? 1 : 0;
    EXPECT_EQ(released, 2);
    (void)rig.render(4096);
    EXPECT_EQ(rig.part.numVoices(), 1);
    EXPECT_EQ(newest(rig).note, 64);
}

TEST(FMSynth, TheNoteOffFadeFromFullVelocityLastsAbout1375Samples)
{
    FmRig rig;
    ASSERT_EQ(rig.noteOn(69, 127), 1);
    (void)rig.render(512);
    ASSERT_EQ(rig.send(0x80, 69, 0), 1);
    long samples = 0;
    while (rig.part.numVoices() > 0 && samples < 5000) {
        (void)rig.render(1, 1);
        ++samples;
    }
    // ln 1e-6 / ln 0.99 = 1374.6
    EXPECT_NEAR(static_cast<double>(samples), 1375.0, 2.0);
}

TEST(FMSynth, AHostThreadChangingParametersWhileItPlaysIsSafe)
{
    FmRig rig;
    keysynths::expectSafeWhileHostMovesParameters(
        rig, P::kParameters, false, [&](int i) { (void)rig.noteOn(36 + i % 60, 1 + i % 127); },
        [&](int i) { (void)rig.send(0x80, 36 + (i + 30) % 60, 0); });
}

} // namespace
