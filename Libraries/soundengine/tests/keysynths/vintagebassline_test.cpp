// The vintage bassline: pitch and its cap, note-offs by notes 0 and 1,
// glides (legato, after a release, from controller 84), accent and soft
// attack, the inverted envelope, the drive's clip level and its Bright
// character, the decay and release times, the display code, the volume
// controller, NaN values, a host thread changing parameters while it plays,
// and nothing allocated, locked or logged in render and midi.
#include "keysynthsrig.h"

#include "soundengine/parts/synths/vintagebassline.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{

using VB = VintageBassline;
using BassRig = keysynths::Rig<VintageBassline>;
constexpr double kRate = 44100.0;

std::int32_t displayCode(VB& part)
{
    long size = 0;
    const char* data = part.getData(VB::kDisplayStatus, size);
    EXPECT_EQ(size, 4);
    std::int32_t code = -1;
    std::memcpy(&code, data, sizeof code);
    return code;
}

TEST(VintageBassline, NoteSixtyNineIsFiftyFiveHertzAtRestAndPitchesAreCapped)
{
    BassRig rig;
    EXPECT_EQ(rig.part.numParameters(), 13);
    EXPECT_FLOAT_EQ(rig.part.bendFactor(), 0.5f);
    ASSERT_EQ(rig.noteOn(69), 1);
    EXPECT_NEAR(rig.part.targetIncrement() * rig.part.bendFactor() * kRate, 55.0, 1e-3);
    EXPECT_FLOAT_EQ(rig.part.currentIncrement(), rig.part.targetIncrement()) << "the first note does not glide";
    ZqNoteOn high = ZqNoteOn::fromMidi(120, 100);
    high.keyOffset = 24; // 110 × 2^(75/12) = 8378 Hz
    ASSERT_EQ(rig.part.midi(high.bytes()), 1);
    EXPECT_NEAR(rig.part.targetIncrement() * kRate, 8000.0, 0.5);
    EXPECT_TRUE(keysynths::allFinite(rig.render(4096)));
}

TEST(VintageBassline, NotesZeroAndOneActAsNoteOffs)
{
    for (int off : { 0, 1 }) {
        BassRig rig;
        ASSERT_EQ(rig.noteOn(off), 1);
        EXPECT_EQ(rig.part.heldNotes(), 0) << off;
        EXPECT_EQ(rig.part.amplitudeLevel(), 0.0f);
        EXPECT_TRUE(keysynths::peak(rig.render(512)) == 0.0f) << "nothing sounds";
        ASSERT_EQ(rig.noteOn(40), 1);
        ASSERT_EQ(rig.part.heldNotes(), 1);
        (void)rig.render(512);
        // A key-0 or key-1 note-on is that key's note-off: the held note plays on.
        ASSERT_EQ(rig.noteOn(off), 1);
        EXPECT_EQ(rig.part.heldNotes(), 1);
        EXPECT_FLOAT_EQ(rig.part.amplitudeDecay(), rig.part.normalDecay()) << off;
    }
}

TEST(VintageBassline, OverlappingNotesGlideAndAFreshNoteStartsAtItsPitch)
{
    BassRig rig;
    ASSERT_EQ(rig.noteOn(40), 1);
    (void)rig.render(512);
    const float first = rig.part.currentIncrement();
    ASSERT_EQ(rig.noteOn(52), 1);
    EXPECT_FLOAT_EQ(rig.part.currentIncrement(), first) << "legato: only the target moves";
    EXPECT_NEAR(rig.part.targetIncrement(), 2.0f * first, 1e-7f);
    (void)rig.render(256);
    EXPECT_GT(rig.part.currentIncrement(), first);
    EXPECT_LT(rig.part.currentIncrement(), rig.part.targetIncrement());
    // Releasing the upper note glides back to the held one.
    ASSERT_EQ(rig.send(0x80, 52, 0), 1);
    EXPECT_NEAR(rig.part.targetIncrement(), first, 1e-7f);
    ASSERT_EQ(rig.send(0x80, 40, 0), 1);
    (void)rig.render(44100);
    ASSERT_EQ(rig.noteOn(64), 1);
    EXPECT_FLOAT_EQ(rig.part.currentIncrement(), rig.part.targetIncrement()) << "after the release: no glide";
    // Controller 84 gives the next fresh note a start to glide from.
    ASSERT_EQ(rig.send(0x80, 64, 0), 1);
    ASSERT_EQ(rig.send(0xB0, 84, 45), 1);
    ASSERT_EQ(rig.noteOn(57), 1);
    EXPECT_NEAR(rig.part.currentIncrement() * kRate, VB::pitchOf(45.0f), 1e-2);
    EXPECT_NEAR(rig.part.targetIncrement() * kRate, VB::pitchOf(57.0f), 1e-2);
}

TEST(VintageBassline, LoudNotesAccentAndSoftOnesAttackSlowly)
{
    struct Case {
        int velocity;
        bool accent;
        bool soft;
    };
    for (const Case c : { Case { 127, true, false }, Case { 101, true, false }, Case { 100, false, false },
             Case { 50, false, false }, Case { 49, false, true }, Case { 1, false, true } }) {
        BassRig rig;
        ASSERT_EQ(rig.noteOn(45, c.velocity), 1);
        EXPECT_EQ(rig.part.accentDecayInUse(), c.accent) << c.velocity;
        EXPECT_FLOAT_EQ(rig.part.amplitudeLevel(), c.accent ? 1.0f + rig.part.accentLevel() : 1.0f);
        if (c.soft)
            EXPECT_GT(rig.part.attackCoefficient(), rig.part.releaseCoefficient()) << "a slower attack " << c.velocity;
        else
            EXPECT_FLOAT_EQ(rig.part.attackCoefficient(), rig.part.releaseCoefficient()) << c.velocity;
    }
    BassRig plain, accented;
    (void)plain.noteOn(45, 100);
    (void)accented.noteOn(45, 127);
    EXPECT_GT(keysynths::peak(accented.render(4410)), 1.2f * keysynths::peak(plain.render(4410)));
}

TEST(VintageBassline, InvertDipsTheCutoffBelowTheRaisedBase)
{
    BassRig normal, inverted;
    inverted.part.setParameter(VB::Invert, 1.0f);
    EXPECT_GT(inverted.part.baseCutoff(), normal.part.baseCutoff()) << "the base rises when inverted";
    (void)normal.noteOn(45);
    (void)inverted.noteOn(45);
    EXPECT_GT(normal.part.filterEnvelope(), normal.part.baseCutoff());
    EXPECT_LT(inverted.part.filterEnvelope(), inverted.part.baseCutoff());
    (void)normal.render(44100);
    (void)inverted.render(44100);
    EXPECT_NEAR(inverted.part.filterEnvelope(), inverted.part.baseCutoff(), 1e-3f * inverted.part.baseCutoff());
}

TEST(VintageBassline, DriveBelowOnePercentClipsAtFortyAndBrightAddsTheBandExcess)
{
    BassRig rig;
    EXPECT_FLOAT_EQ(rig.part.clipLevel(), 40.0f);
    rig.part.setParameter(VB::Drive, 0.009f);
    EXPECT_FLOAT_EQ(rig.part.clipLevel(), 40.0f);
    rig.part.setParameter(VB::Drive, 0.01f);
    EXPECT_FLOAT_EQ(rig.part.clipLevel(), 4.0f);
    BassRig full, bright;
    for (BassRig* r : { &full, &bright }) {
        r->part.setParameter(VB::Drive, 1.0f);
        r->part.setParameter(VB::Reso, 0.9f);
    }
    bright.part.setParameter(VB::DriveType, 1.0f);
    (void)full.noteOn(33, 127);
    (void)bright.noteOn(33, 127);
    const std::vector<float> a = full.render(8192);
    const std::vector<float> b = bright.render(8192);
    EXPECT_TRUE(keysynths::allFinite(a) && keysynths::allFinite(b));
    EXPECT_NE(a, b);
    EXPECT_GT(keysynths::peak(b), 0.0f);
}

TEST(VintageBassline, DecayAndReleaseTimesAtTheDefaults)
{
    BassRig rig;
    // τ = 1 / 0.583 s and 1 / 700 s (400 + 1200 × 0.5²).
    EXPECT_NEAR(-1.0 / (std::log(static_cast<double>(rig.part.normalDecay())) * kRate), 1.715, 1.715 * 0.05);
    EXPECT_NEAR(-1.0 / (std::log(static_cast<double>(rig.part.releaseCoefficient())) * kRate), 1.43e-3, 1.43e-3 * 0.05);
    // Measured on the amplitude: a second of decay, then 10 ms of release.
    ASSERT_EQ(rig.noteOn(45, 100), 1);
    (void)rig.render(44100);
    EXPECT_NEAR(-1.0 / std::log(static_cast<double>(rig.part.amplitudeLevel())), 1.715, 1.715 * 0.05);
    const float held = rig.part.amplitudeLevel();
    ASSERT_EQ(rig.send(0x80, 45, 0), 1);
    (void)rig.render(441, 1);
    const double tau = -0.01 / std::log(static_cast<double>(rig.part.amplitudeLevel() / held));
    EXPECT_NEAR(tau, 1.43e-3, 1.43e-3 * 0.05);
}

TEST(VintageBassline, TheDisplayCodeEndsHalfASecondAfterTheLastRelease)
{
    BassRig rig;
    long size = 0;
    const char* info = rig.part.getData(VB::kDisplayInfo, size);
    ASSERT_EQ(size, 20);
    std::int32_t layout[5];
    std::memcpy(layout, info, sizeof layout);
    EXPECT_EQ(layout[4], 4);
    EXPECT_EQ(displayCode(rig.part), 0);
    ASSERT_EQ(rig.noteOn(45), 1);
    (void)rig.render(2048);
    EXPECT_GE(displayCode(rig.part), 1);
    ASSERT_EQ(rig.send(0x80, 45, 0), 1);
    (void)rig.render(static_cast<long>(0.4 * kRate));
    EXPECT_GE(displayCode(rig.part), 1) << "0.4 s after the release";
    (void)rig.render(static_cast<long>(0.11 * kRate));
    EXPECT_EQ(displayCode(rig.part), 0);
    EXPECT_EQ(rig.part.getData(qkFourCC("none"), size), nullptr);
}

TEST(VintageBassline, ControllerSevenAtFullIsUnityVolumeAndNaNsAreRefused)
{
    BassRig rig;
    ASSERT_EQ(rig.send(0xB0, 7, 127), 1);
    EXPECT_NEAR(rig.part.volume(), 1.0f, 1e-3f);
    ASSERT_EQ(rig.send(0xB0, 7, 64), 1);
    EXPECT_NEAR(rig.part.volume(), 0.254f, 1e-3f);
    EXPECT_EQ(rig.send(0xE0, 0, 64), 0);
    for (long i = 0; i < VB::kParameters; ++i)
        rig.part.setParameter(i, std::nanf(""));
    const unsigned char bend[12] = { 0x30, 2, 2, 0, 0, 0xC0, 0x7F, 0, 0, 0, 0, 0 }; // a NaN bend
    EXPECT_EQ(rig.part.midi(bend), 1);
    EXPECT_TRUE(std::isfinite(rig.part.bendFactor()));
    (void)rig.noteOn(45, 127);
    EXPECT_TRUE(keysynths::allFinite(rig.render(4096)));
}

TEST(VintageBassline, AHostThreadChangingParametersWhileItPlaysIsSafe)
{
    BassRig rig;
    (void)rig.render(256);
    keysynths::expectSafeWhileHostMovesParameters(
        rig, VB::kParameters, false, [&](int i) { (void)rig.noteOn(24 + i % 48, 1 + (i * 13) % 127); },
        [&](int i) {
            (void)rig.send(0x80, 24 + (i + 7) % 48, 0);
            (void)rig.send(0xB0, i % 3 ? 84 : 7, 100);
        });
}

} // namespace
