// The electric piano: its key offset, the voice count, the slice record's
// gate, the display meter, the pickup switch, the hard attack, long blocks
// through the noise streams, the bounded noise filter, NaN values, the
// tremolo's rate entry, and nothing allocated, locked or logged in render
// and midi.
#include "keysynthsrig.h"

#include "soundengine/framework/zqslicenoteon.h"
#include "soundengine/parts/effects/vintagetremolo.h"
#include "soundengine/parts/synths/electricpianomodel.h"
#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

using keysynths::allFinite;
using keysynths::peak;
using EpRig = keysynths::Rig<ElectricPianoModel>;
using EP = ElectricPianoModel;

EP::Voice& newestKey(EpRig& rig)
{
    return *EP::recordOf(rig.part.voices());
}

std::int32_t displayStatus(EpRig& rig)
{
    long size = 0;
    const char* data = rig.part.getData(EP::kDisplayStatus, size);
    std::int32_t value = -1;
    if (data && size == 4)
        std::memcpy(&value, data, sizeof value);
    return value;
}

TEST(ElectricPianoModel, NotesPlayTwentyFourSemitonesDown)
{
    EpRig rig;
    EXPECT_EQ(rig.noteOn(23), 1) << "consumed without a voice";
    EXPECT_EQ(rig.part.numVoices(), 0);
    ASSERT_EQ(rig.noteOn(24), 1);
    ASSERT_EQ(rig.part.numVoices(), 1);
    EXPECT_EQ(newestKey(rig).key, 0);
    ASSERT_EQ(rig.noteOn(69), 1);
    EXPECT_EQ(newestKey(rig).key, 45);
    EXPECT_NEAR(newestKey(rig).step, 2.0 * 110.0 / 44100.0, 1e-7) << "note 69's tine at 110 Hz";
    const std::vector<float> out = rig.render(4096);
    EXPECT_TRUE(allFinite(out));
    EXPECT_GT(peak(out), 0.01f);
    // The tine shape peaks at 0.328, at x = 0.4597.
    float top = 0.0f;
    for (int i = -1000; i <= 1000; ++i)
        top = std::max(top, EP::tine(static_cast<float>(i) / 1000.0f));
    EXPECT_NEAR(top, 0.328f, 0.001f);
}

TEST(ElectricPianoModel, DefaultPolyphonyIsThirteenVoicesAndAFourteenthSteals)
{
    EpRig rig;
    EXPECT_EQ(rig.part.voiceCount(), 13);
    for (int i = 0; i < 14; ++i) {
        ASSERT_EQ(rig.noteOn(48 + i), 1);
        (void)rig.render(256);
    }
    (void)rig.render(4096); // the stolen voice's 2.5 ms fade ends
    EXPECT_EQ(rig.part.numVoices(), 13);
    rig.part.setParameter(EP::Polyphony, 0.0f);
    EXPECT_EQ(rig.part.voiceCount(), 1);
    (void)rig.render(256);
    EXPECT_EQ(rig.part.numVoices(), 0) << "a new count frees every voice at the next block";
    rig.part.setParameter(EP::Polyphony, 1.0f);
    EXPECT_EQ(rig.part.voiceCount(), 48);
}

TEST(ElectricPianoModel, ASliceNoteWithANegativeGateIsRefused)
{
    EpRig rig;
    ZqSliceNoteOn record;
    record.note = 69;
    record.velocity = 100;
    record.afterLevel = -1.0f;
    EXPECT_EQ(rig.part.midi(record.bytes()), 0);
    EXPECT_EQ(rig.part.numVoices(), 0);
    record.afterLevel = 0.0f;
    record.pan = 1.0f;
    EXPECT_EQ(rig.part.midi(record.bytes()), 1);
    ASSERT_EQ(rig.part.numVoices(), 1);
    EXPECT_EQ(newestKey(rig).gainRight, 0.0f) << "pan 1 is all left";
    EXPECT_GT(newestKey(rig).gainLeft, 0.0f);
}

TEST(ElectricPianoModel, TheMeterReadsZeroAfterASilentBlock)
{
    EpRig rig;
    (void)rig.render(256);
    EXPECT_EQ(displayStatus(rig), 0);
    (void)rig.noteOn(69, 127);
    (void)rig.render(256);
    EXPECT_GT(displayStatus(rig), 0);
    EXPECT_LE(displayStatus(rig), 16);
    long size = 0;
    const char* info = rig.part.getData(EP::kDisplayInfo, size);
    ASSERT_EQ(size, 20);
    std::int32_t values[5];
    std::memcpy(values, info, sizeof values);
    EXPECT_EQ(values[0], 2);
    EXPECT_EQ(values[4], 5);
    EXPECT_EQ(rig.part.getData(0x1234, size), nullptr);
    EXPECT_EQ(size, 0);
}

TEST(ElectricPianoModel, VelocityCurveAttackAndPickupSwitch)
{
    {
        EpRig rig;
        rig.part.setParameter(EP::VeloToLevel, 1.0f);
        (void)rig.noteOn(69, 127);
        EXPECT_NEAR(newestKey(rig).level, 1.0f, 1e-4f) << "w(127) = 1";
        EXPECT_TRUE(newestKey(rig).hard) << "Attack 0.5 without velocity effect";
        EXPECT_FLOAT_EQ(newestKey(rig).peak, 1.0f);
    }
    {
        EpRig rig;
        rig.part.setParameter(EP::Attack, 0.0f);
        (void)rig.noteOn(69, 127);
        EXPECT_TRUE(newestKey(rig).hard);
        EXPECT_FLOAT_EQ(newestKey(rig).peak, 5.0f);
        rig.part.setParameter(EP::Attack, 1.0f);
        (void)rig.noteOn(70, 127);
        EXPECT_FALSE(newestKey(rig).hard);
    }
    {
        // Pickup off, no bell and no noise: nothing sounds.
        EpRig rig;
        rig.part.setParameter(EP::PickupOn, 0.0f);
        (void)rig.noteOn(69, 127);
        EXPECT_EQ(peak(rig.render(4096)), 0.0f);
        // The bell's dry path still does.
        rig.part.setParameter(EP::BellMix, 1.0f);
        rig.part.setParameter(EP::BellPUMix, 0.0f);
        (void)rig.noteOn(69, 127);
        EXPECT_GT(peak(rig.render(4096)), 0.01f);
    }
}

TEST(ElectricPianoModel, ABendAboveHalfTheRateSwitchesTheBellOff)
{
    EpRig rig;
    rig.part.setParameter(EP::BellMix, 1.0f);
    rig.part.setParameter(EP::BellTune, 1.0f); // 60 semitones up
    (void)rig.noteOn(100, 127);
    (void)rig.render(256);
    ASSERT_TRUE(newestKey(rig).bellOn);
    // Bend down 24 semitones: the bell moves up against the bend.
    unsigned char bend[12] = { 0x30, 24, 24, 0 };
    const float amount = -1.0f, offset = 0.0f;
    std::memcpy(bend + 4, &amount, 4);
    std::memcpy(bend + 8, &offset, 4);
    ASSERT_EQ(rig.part.midi(bend), 1);
    EXPECT_NEAR(rig.part.bendFactor(), 0.25f, 1e-4f);
    (void)rig.render(256);
    EXPECT_FALSE(newestKey(rig).bellOn);
    const float level = 0.0f;
    std::memcpy(bend + 4, &level, 4);
    (void)rig.part.midi(bend);
    (void)rig.render(256);
    EXPECT_FALSE(newestKey(rig).bellOn) << "for the rest of the note";
}

TEST(ElectricPianoModel, LongBlocksAndBrightNoiseStayBoundedWithoutAllocating)
{
    EpRig rig;
    rig.part.setParameter(EP::NoiseMix, 1.0f);
    rig.part.setParameter(EP::NoiseFreq, 1.0f);
    rig.part.setParameter(EP::NoiseFreqKeytrack, 1.0f);
    rig.part.setParameter(EP::NoiseRand, 1.0f);
    // 880 e^(0.0578 · 34 + 3.3) / 44100 = 3.8 unbounded: an unstable filter.
    EXPECT_LE(rig.part.noiseCoefficientFor(103), 1.0f);
    EXPECT_GT(rig.part.noiseCoefficientFor(0), 0.0f);
    rig.part.setParameter(EP::TremoloDepth, 1.0f);
    rig.part.setParameter(EP::Decay, std::nanf(""));
    rig.part.setParameter(EP::Polyphony, std::nanf(""));
    EXPECT_EQ(rig.part.voiceCount(), 13) << "a NaN is refused";
    (void)rig.render(256);
    ulvo::RealtimeScope::Counts counts;
    std::vector<float> out(40000), right(40000);
    float* buffers[2] = { out.data(), right.data() };
    {
        ulvo::RealtimeScope scope;
        for (int note : { 127, 100, 69, 48, 30, 126 })
            (void)rig.noteOn(note, 127);
        long flags = 0;
        rig.part.render(buffers, buffers, 40000, flags, 0); // two pieces through the 20 000-frame streams
        for (int note : { 127, 100 })
            (void)rig.send(0x80, note, 0);
        (void)rig.send(0xB0, 123, 0);
        rig.part.render(buffers, buffers, 2048, flags, 0);
        counts = scope.counts();
    }
    ASSERT_EQ(out.size(), 40000u);
    EXPECT_TRUE(allFinite(out));
    EXPECT_LT(peak(out), 10.0f);
    EXPECT_GT(peak(std::vector<float>(out.begin() + 30000, out.end())), 0.0f) << "the second piece sounds";
    EXPECT_TRUE(allFinite(right));
    EXPECT_EQ(counts.allocations, 0);
    EXPECT_EQ(counts.lockWaits, 0);
    EXPECT_EQ(counts.logCalls, 0);
}

TEST(ElectricPianoModel, TheTremoloRateEntryFollowsTheTremolo)
{
    EpRig rig;
    EXPECT_EQ(rig.part.getParameterInfo(EP::TremoloRate), rig.part.tremolo().getParameterInfo(VintageTremolo::kRate));
    rig.part.setParameter(EP::TremoloSync, 0.0f);
    EXPECT_EQ(rig.part.getParameterInfo(EP::TremoloRate), rig.part.tremolo().getParameterInfo(VintageTremolo::kRate));
    EXPECT_EQ(rig.part.getParameterInfo(EP::Decay)->index, EP::Decay);
    rig.part.setParameter(99, 0.5f); // ignored
}

TEST(ElectricPianoModel, HostileSliceRecordsStayFiniteAndDecay)
{
    struct Case {
        float tone, decay;
    };
    for (const Case c : { Case { 1e9f, 1.0f }, Case { -50.0f, -50.0f }, Case { 1.0f, -1e9f },
             Case { std::nanf(""), std::nanf("") }, Case { 0.0f, 1e9f } }) {
        EpRig rig;
        rig.part.setParameter(EP::DecayKeytrack, 1.0f);
        ZqSliceNoteOn record;
        record.note = 127;
        record.velocity = 127;
        record.width = c.tone;
        record.level = c.decay;
        ASSERT_EQ(rig.part.midi(record.bytes()), 1);
        ASSERT_EQ(rig.part.numVoices(), 1);
        EXPECT_GE(newestKey(rig).decay, 0.0f);
        EXPECT_LE(newestKey(rig).decay, 1.0f);
        EXPECT_GT(newestKey(rig).q, 0.0f);
        const std::vector<float> out = rig.render(8192);
        EXPECT_TRUE(allFinite(out)) << c.tone << " " << c.decay;
        EXPECT_LT(peak(out), 10.0f);
    }
}

TEST(ElectricPianoModel, AHostThreadChangingParametersWhileItPlaysIsSafe)
{
    EpRig rig;
    // Every row, Polyphony included: the audio thread applies the voice count.
    keysynths::expectSafeWhileHostMovesParameters(
        rig, EP::kParameters, true, [&](int i) { (void)rig.noteOn(36 + i % 60, 1 + i % 127); },
        [&](int i) { (void)rig.send(0x80, 36 + (i + 30) % 60, 0); });
}

TEST(ElectricPianoModel, PolyphonyFromAHostThreadNeverLetsMoreVoicesPlay)
{
    EpRig rig;
    std::atomic<bool> done { false };
    std::atomic<int> blocks { 0 };
    int most = 0;
    int overLimit = 0;
    std::thread audio([&] {
        std::vector<float> l(256), r(256);
        float* out[2] = { l.data(), r.data() };
        for (int i = 0; !done.load(std::memory_order_acquire); ++i) {
            long flags = 0;
            rig.part.render(out, out, 256, flags, 0);
            for (int n = 0; n < 4; ++n)
                (void)rig.noteOn(36 + (4 * i + n) % 60, 100);
            // Stolen voices fade out (state 0) beside the limit; the sounding ones never pass 48,
            // the largest count the host may have asked for.
            int sounding = 0;
            for (ZqVoice* voice = rig.part.voices(); voice; voice = voice->nextOfUser)
                sounding += voice->state != 0 ? 1 : 0;
            most = std::max(most, sounding);
            if (sounding > 48)
                ++overLimit;
            blocks.fetch_add(1, std::memory_order_release);
        }
    });
    // At least 10 000 changes, and on until the audio thread has played 200 blocks beside them.
    for (int i = 0; i < 10000 || blocks.load(std::memory_order_acquire) < 200; ++i)
        rig.part.setParameter(EP::Polyphony, static_cast<float>(i % 48) / 47.0f);
    rig.part.setParameter(EP::Polyphony, 0.25f);
    done.store(true, std::memory_order_release);
    audio.join();
    EXPECT_EQ(overLimit, 0);
    EXPECT_GT(most, 0);
    // Once the audio thread has run a block after the last change, 13 voices at most (the stolen ones faded).
    (void)rig.render(256);
    for (int n = 0; n < 30; ++n)
        (void)rig.noteOn(40 + n, 100);
    (void)rig.render(8192);
    EXPECT_EQ(rig.part.voiceCount(), 13);
    EXPECT_LE(rig.part.numVoices(), 13);
}

} // namespace
