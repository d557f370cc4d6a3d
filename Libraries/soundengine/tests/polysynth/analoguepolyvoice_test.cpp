// The analogue poly synth's voices and MIDI: notes sound until released and
// end, envelopes and their release, LFO-to-level silence, kill fades,
// legato with the doubling ring, glides, stealing, the activity level, and
// no allocation, lock or log in render and midi.
#include "ulvo/realtimescope.h"
#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/zqnoteon.h"
#include "soundengine/framework/zqslicenoteon.h"
#include "soundengine/parts/synths/analoguepoly.h"
#include "soundengine/parts/synths/analoguepolyvoice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

namespace
{

using P = AnaloguePoly;
using V = AnaloguePolyVoice;

struct Rig {
    qkStreamInfo stream;
    P part { nullptr, &stream };
    std::vector<float> left, right;

    // Renders `frames` in blocks of 256 and returns the left channel.
    std::vector<float> render(long frames)
    {
        std::vector<float> out;
        std::vector<float> l(256), r(256);
        float* buffers[2] = { l.data(), r.data() };
        for (long done = 0; done < frames; done += 256) {
            const long n = std::min<long>(256, frames - done);
            std::fill(l.begin(), l.end(), 0.0f);
            std::fill(r.begin(), r.end(), 0.0f);
            long flags = 0;
            part.render(buffers, buffers, n, flags, 0);
            out.insert(out.end(), l.begin(), l.begin() + n);
        }
        return out;
    }
    void noteOn(int note, int velocity = 100)
    {
        const ZqNoteOn record = ZqNoteOn::fromMidi(note, velocity);
        ASSERT_EQ(part.midi(record.bytes()), 1);
    }
    void noteOff(int note)
    {
        const unsigned char off[4] = { 0x90, static_cast<unsigned char>(note), 0, 0 };
        ASSERT_EQ(part.midi(off), 1);
    }
    V* newest() const { return part.voices() ? P::recordOf(part.voices()) : nullptr; }
};

double rms(const std::vector<float>& x, std::size_t from, std::size_t to)
{
    double sum = 0.0;
    for (std::size_t i = from; i < to && i < x.size(); ++i)
        sum += static_cast<double>(x[i]) * x[i];
    return std::sqrt(sum / static_cast<double>(std::max<std::size_t>(1, to - from)));
}

TEST(AnaloguePolyVoice, FitsThePoolAndTicksEveryMillisecond)
{
    EXPECT_LE(P::voiceBytes(), ZqVoiceManager::kDefaultVoiceBytes * 2);
    for (float rate : { 44100.0f, 48000.0f, 192000.0f }) {
        Rig rig;
        rig.stream.setSampleRate(rate);
        rig.part.reset(&rig.stream);
        rig.noteOn(24); // the longest doubling delay
        EXPECT_EQ(rig.newest()->tickLength, static_cast<int>(std::floor(0.001f * rate)));
        EXPECT_EQ(rig.newest()->key, 24 + P::kKeyOffset);
        EXPECT_LT(rig.newest()->delayLength, static_cast<float>(V::kRingLength)) << "inside the ring at " << rate;
        const std::vector<float> out = rig.render(4096);
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return std::isfinite(v); }));
    }
}

TEST(AnaloguePolyVoice, AVoiceLargerThanThePoolsBlocksPlaysNothing)
{
    const int saved = ZqVoiceManager::maxVoiceBytes();
    ASSERT_TRUE(ZqVoiceManager::setMaxVoiceBytes(P::voiceBytes() / 2));
    ZqVoiceManager small;
    ASSERT_TRUE(ZqVoiceManager::setMaxVoiceBytes(saved));
    qkStreamInfo stream;
    P part(nullptr, &stream, &small);
    EXPECT_FALSE(part.voiceRecordFitsPool());
    const ZqNoteOn note = ZqNoteOn::fromMidi(60, 100);
    EXPECT_EQ(part.midi(note.bytes()), 1);
    EXPECT_EQ(part.numVoices(), 0);
    std::vector<float> l(256), r(256);
    float* out[2] = { l.data(), r.data() };
    long flags = qkDSP::kFlagOutputSilent;
    part.render(out, out, 256, flags, 0);
    EXPECT_TRUE(flags & qkDSP::kFlagOutputSilent);
    EXPECT_TRUE(std::all_of(l.begin(), l.end(), [](float v) { return v == 0.0f; }));
}

TEST(AnaloguePolyVoice, ADefaultNoteSoundsUntilReleasedThenEnds)
{
    Rig rig;
    EXPECT_EQ(rig.part.values().polyphony, 8);
    EXPECT_TRUE(rig.part.values().doubling);
    rig.noteOn(60);
    const std::vector<float> held = rig.render(44100);
    EXPECT_GT(rms(held, 2205, 44100), 0.01);
    EXPECT_GT(rms(held, 40000, 44100), 0.01) << "still sounding after a second";
    ASSERT_EQ(rig.part.numVoices(), 1);
    rig.noteOff(60);
    EXPECT_EQ(rig.newest()->state, V::kReleased);
    (void)rig.render(256);
    EXPECT_LT(rig.newest()->env2.value, 1e-3f) << "the default release is short";
    // The voice ends once envelope 2 and the DC blocker's state are below 1e-6.
    (void)rig.render(22050);
    EXPECT_EQ(rig.part.numVoices(), 0);
    for (float v : held)
        ASSERT_TRUE(std::isfinite(v));
}

TEST(AnaloguePolyVoice, ReleaseDuringTheAttackFallsFromTheCurrentValues)
{
    Rig rig;
    rig.part.setParameter(P::Env1Att, 0.9f);
    rig.part.setParameter(P::Env2Att, 0.9f);
    rig.part.setParameter(P::Env2Rel, 0.8f);
    rig.part.setParameter(P::Env1Rel, 0.8f);
    rig.noteOn(60);
    (void)rig.render(2048);
    V& voice = *rig.newest();
    const float env1 = voice.env1.value;
    const float env2 = voice.env2.value;
    ASSERT_GT(env2, 1e-5f);
    ASSERT_LT(env2, 0.9f) << "still in the attack";
    rig.noteOff(60);
    (void)rig.render(256);
    EXPECT_LT(voice.env2.value, env2);
    EXPECT_GT(voice.env2.value, 0.5f * env2) << "falls from where it was";
    EXPECT_LT(voice.env1.value, env1);
}

TEST(AnaloguePolyVoice, EnvelopeThreeSlopes)
{
    Rig rig;
    rig.part.setParameter(P::Env3Dest, 1.0f);
    rig.part.setParameter(P::Env3StartLevel, 1.0f);
    rig.noteOn(60);
    EXPECT_EQ(rig.newest()->env3Stage, 1) << "start time 0 begins in slope 1";
    (void)rig.render(512);
    EXPECT_EQ(rig.newest()->env3Value, 0.0f) << "slope 1 at 0.5 gives 0";
    rig.part.setParameter(P::Env3Slope1, 0.0f);
    rig.noteOn(62);
    (void)rig.render(4410);
    V& falling = *rig.newest();
    const float atOff = falling.env3Value;
    EXPECT_LT(atOff, 0.0f) << "a falling slope";
    rig.noteOff(62);
    (void)rig.render(4410);
    EXPECT_FLOAT_EQ(falling.env3Value, atOff) << "slope 2 at 0.5 keeps the value of the note off";
}

TEST(AnaloguePolyVoice, LfoOneToLevelAtFullDepthWithAZeroLfoIsSilent)
{
    Rig rig;
    rig.part.setParameter(P::LFO1Dest, 0.75f); // "Level"
    rig.part.setParameter(P::LFO1Depth, 1.0f);
    rig.part.setParameter(P::ModLfoRate, 0.0f);
    ASSERT_EQ(rig.part.values().lfo1Dest, 8);
    rig.noteOn(60);
    const std::vector<float> out = rig.render(2205);
    EXPECT_LT(rms(out, 0, out.size()), 1e-5);
}

TEST(AnaloguePolyVoice, AKilledVoiceFadesItsLastSample)
{
    Rig rig;
    rig.noteOn(60);
    (void)rig.render(4410);
    V& voice = *rig.newest();
    const float last = voice.lastLeft;
    ASSERT_GT(std::fabs(last), 1e-4f);
    const unsigned char kill[4] = { 0x80, 60, 128, 0 };
    ASSERT_EQ(rig.part.midi(kill), 1);
    EXPECT_EQ(voice.state, V::kKilled);
    const std::vector<float> tail = rig.render(1);
    EXPECT_NEAR(tail[0], last * std::exp(-400.0f / 44100.0f), 1e-6f);
    (void)rig.render(4410);
    EXPECT_EQ(rig.part.numVoices(), 0);
}

TEST(AnaloguePolyMidi, PolyphonyOnePlaysLegatoAndKeepsTheDoublingRing)
{
    Rig rig;
    rig.part.setParameter(P::Polyphony, 0.0f);
    (void)rig.render(256);
    rig.noteOn(60);
    (void)rig.render(4410);
    V& voice = *rig.newest();
    ASSERT_NE(voice.ring, nullptr);
    const float first = voice.pitchTarget;
    const int written = voice.writeIndex;
    const float env2 = voice.env2.value;
    rig.noteOn(67);
    EXPECT_EQ(rig.part.numVoices(), 1) << "legato: no second voice";
    EXPECT_NEAR(voice.pitchTarget - first, 7.0f * P::LN_SEMI, 1e-5f);
    EXPECT_EQ(voice.writeIndex, written) << "the ring keeps its contents";
    float sum = 0.0f;
    for (int i = 0; i < V::kRingLength; ++i)
        sum += std::fabs(voice.ring[i]);
    EXPECT_GT(sum, 0.0f);
    (void)rig.render(2205);
    EXPECT_NEAR(voice.pitch, voice.pitchTarget, 1e-4f) << "glided there";
    EXPECT_GE(voice.env2.value, env2 * 0.999f) << "no envelope restart";
    rig.noteOff(67);
    EXPECT_NEAR(voice.pitchTarget, first, 1e-5f) << "back to the held note";
    EXPECT_EQ(voice.state, V::kHeld);
}

TEST(AnaloguePolyMidi, GlideSourcesFromControllerEightyFour)
{
    Rig rig;
    const unsigned char glide[4] = { 0xB0, 84, 60, 0 };
    ASSERT_EQ(rig.part.midi(glide), 1);
    rig.noteOn(72);
    V& voice = *rig.newest();
    const float d = rig.part.values().doublingDetune;
    EXPECT_NEAR(voice.pitch, P::LN_SEMI * (36.0f - 60.0f + d), 1e-5f) << "starts at key 36";
    EXPECT_NEAR(voice.pitchTarget, P::LN_SEMI * (48.0f - 60.0f + d), 1e-5f);

    // A cancelled slice record plays nothing and drops the pending source.
    ASSERT_EQ(rig.part.midi(glide), 1);
    ZqSliceNoteOn cancelled;
    cancelled.note = 64;
    cancelled.velocity = 100;
    cancelled.afterLevel = -1.0f;
    EXPECT_EQ(rig.part.midi(cancelled.bytes()), 0);
    EXPECT_EQ(rig.part.numVoices(), 1);
    rig.noteOn(64);
    EXPECT_NEAR(rig.newest()->pitch, rig.newest()->pitchTarget, 1e-6f);
}

TEST(AnaloguePolyMidi, EightOverlappingNotesSoundAndANinthStealsWithAFade)
{
    Rig rig;
    for (int i = 0; i < 8; ++i) {
        rig.noteOn(48 + 3 * i);
        (void)rig.render(512);
    }
    EXPECT_EQ(rig.part.numVoices(), 8);
    int killed = 0;
    rig.noteOn(80);
    for (ZqVoice* v = rig.part.voices(); v; v = v->nextOfUser)
        killed += P::recordOf(v)->state == V::kKilled;
    EXPECT_EQ(killed, 1);
    EXPECT_EQ(rig.part.numVoices(), 9) << "the stolen voice fades before it goes";
    (void)rig.render(4410);
    EXPECT_EQ(rig.part.numVoices(), 8);

    // All notes off kills every voice; the activity level then falls by 3 a second.
    long size = 0;
    const int loud = *reinterpret_cast<const std::int32_t*>(rig.part.getData(qkFourCC("CADs"), size));
    EXPECT_GT(loud, 0);
    EXPECT_EQ(loud, static_cast<int>(rig.part.activity() * 9.0f));
    const unsigned char allOff[4] = { 0xB0, 123, 0, 0 };
    ASSERT_EQ(rig.part.midi(allOff), 1);
    (void)rig.render(2048);
    EXPECT_EQ(rig.part.numVoices(), 0);
    const float before = rig.part.activity();
    (void)rig.render(4410);
    EXPECT_NEAR(rig.part.activity(), std::max(0.0f, before - 0.3f), 0.01f);
}

TEST(AnaloguePolyMidi, RenderAndMidiNeitherAllocateNorLockNorLog)
{
    // The first note of the process too: the tables voices read are the constructor's.
    Rig rig;
    (void)rig.render(256);
    std::vector<float> l(512), r(512);
    float* buffers[2] = { l.data(), r.data() };
    ulvo::RealtimeScope scope;
    for (int i = 0; i < 40; ++i) {
        const ZqNoteOn on = ZqNoteOn::fromMidi(40 + i, 100);
        (void)rig.part.midi(on.bytes());
        const unsigned char bend[12] = { 0x30, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0 };
        (void)rig.part.midi(bend);
        long flags = 0;
        rig.part.render(buffers, buffers, 512, flags, 0);
        const unsigned char off[4] = { 0x90, static_cast<unsigned char>(40 + i), 0, 0 };
        (void)rig.part.midi(off);
    }
    const ulvo::RealtimeScope::Counts counts = scope.counts();
    EXPECT_EQ(counts.allocations, 0);
    EXPECT_EQ(counts.lockWaits, 0);
    EXPECT_EQ(counts.logCalls, 0);
}

TEST(AnaloguePolyMidi, BendTuningPerNotePitchAndExpression)
{
    Rig rig;
    // Bend +0.5 of an up range of 2 with a tuning of 0.25 semitones.
    unsigned char bend[12] = { 0x30, 2, 7, 0 };
    const float amount = 0.5f, tuning = 0.25f;
    std::memcpy(bend + 4, &amount, 4);
    std::memcpy(bend + 8, &tuning, 4);
    ASSERT_EQ(rig.part.midi(bend), 1);
    EXPECT_NEAR(rig.part.bend(), (0.25f + 2.0f * 0.5f) * P::LN_SEMI, 1e-6f);
    const float down = -1.0f;
    std::memcpy(bend + 4, &down, 4);
    ASSERT_EQ(rig.part.midi(bend), 1);
    EXPECT_NEAR(rig.part.bend(), (0.25f - 7.0f) * P::LN_SEMI, 1e-6f) << "the down range below 0";
    const unsigned char resetControllers[4] = { 0xB0, 121, 0, 0 };
    ASSERT_EQ(rig.part.midi(resetControllers), 1);
    EXPECT_NEAR(rig.part.bend(), 0.25f * P::LN_SEMI, 1e-6f);

    ZqSliceNoteOn slice;
    slice.note = 60;
    slice.velocity = 100;
    slice.pan = 0.8f;
    ASSERT_EQ(rig.part.midi(slice.bytes()), 1);
    EXPECT_FLOAT_EQ(rig.newest()->notePan, 0.8f);
    unsigned char perNote[8] = { 0x20, 60, 0, 0 };
    const float semitones = 12.0f;
    std::memcpy(perNote + 4, &semitones, 4);
    ASSERT_EQ(rig.part.midi(perNote), 1);
    EXPECT_NEAR(rig.newest()->pitchFactor, 2.0f, 1e-4f);
    const unsigned char pressure[4] = { 0xD0, 100, 0, 0 };
    ASSERT_EQ(rig.part.midi(pressure), 1);
    EXPECT_NEAR(rig.part.pressure(), 100.0f * 100.0f * 6.200012e-5f, 1e-4f);
}

TEST(AnaloguePolyMidi, ResyncTakesTheTempoAndTheDriftClockRuns)
{
    Rig rig;
    rig.part.setParameter(P::ModLfoMode, 0.5f); // "Sync"
    rig.stream.setTempo(90.0);
    rig.part.resync(qkDSP::kResyncTempo, 0.0);
    EXPECT_FLOAT_EQ(rig.part.tempoFactor(), static_cast<float>(90.0 * 0.0625 / 60.0));
    EXPECT_FLOAT_EQ(
        rig.part.lfoClock(0).freeIncrement, rig.part.tempoFactor() / rig.part.lfoClock(0).beatLength * 0.001f);
    rig.part.setParameter(P::ModLfo2Mode, 1.0f); // "Drift"
    (void)rig.render(44100);
    EXPECT_GT(rig.part.lfoClock(1).counter, 1.0f) << "the drift generator stepped";
    EXPECT_LE(rig.part.lfoClock(1).counter, 1000.0f / static_cast<float>(rig.part.lfoClock(1).driftSegment) + 2.0f);
    for (float h : { 0.0f, 17.0f, 399.0f, 401.0f, 799.0f }) {
        const float target = V::driftFunction(h);
        EXPECT_GE(target, 0.0f);
        EXPECT_LE(target, 1.0f);
    }
}

TEST(AnaloguePolyMidi, PlaysWithoutAllocatingWhileAHostThreadChangesParameters)
{
    Rig rig;
    std::atomic<bool> done { false };
    ulvo::RealtimeScope::Counts counts;
    bool finite = true;
    std::thread audio([&] {
        std::vector<float> l(256), r(256);
        float* out[2] = { l.data(), r.data() };
        long flags = 0;
        rig.part.render(out, out, 256, flags, 0);
        ulvo::RealtimeScope scope;
        int note = 0;
        while (!done.load(std::memory_order_acquire)) {
            const ZqNoteOn on = ZqNoteOn::fromMidi(40 + note, 100);
            (void)rig.part.midi(on.bytes());
            std::fill(l.begin(), l.end(), 0.0f);
            flags = 0;
            rig.part.render(out, out, 256, flags, 0);
            finite = finite && std::all_of(l.begin(), l.end(), [](float v) { return std::isfinite(v); });
            const unsigned char off[4] = { 0x90, static_cast<unsigned char>(40 + (note + 20) % 40), 0, 0 };
            (void)rig.part.midi(off);
            note = (note + 7) % 40;
        }
        counts = scope.counts();
    });
    ZqRandom random(3);
    for (int i = 0; i < 5000; ++i)
        rig.part.setParameter(static_cast<long>(i * 13 % P::kParameters), random.unipolarRandom());
    done.store(true, std::memory_order_release);
    audio.join();
    EXPECT_TRUE(finite);
    EXPECT_EQ(counts.allocations, 0);
    EXPECT_EQ(counts.lockWaits, 0);
}

// The voice limit a host thread asks for is taken by the audio side, which
// allocates the voices: the held voices never pass the larger of the two
// limits asked, and once a block has run after the last change, the last.
TEST(AnaloguePolyMidi, PolyphonyFromAHostThreadIsTakenByTheAudioSide)
{
    Rig rig;
    const qkParameterType* type = rig.part.getParameterInfo(P::Polyphony)->type;
    ASSERT_TRUE(type);
    const float two = type->int2value(2);
    const float five = type->int2value(5);
    ASSERT_EQ(type->value2int(two), 2);
    ASSERT_EQ(type->value2int(five), 5);
    const auto held = [&] {
        int count = 0;
        for (ZqVoice* voice = rig.part.voices(); voice; voice = voice->nextOfUser)
            count += voice->state == V::kHeld ? 1 : 0;
        return count;
    };
    // The larger of the two from the start (the default is 8).
    rig.part.setParameter(P::Polyphony, five);
    std::atomic<bool> done { false };
    std::atomic<int> blocks { 0 };
    int most = 0;
    std::thread audio([&] {
        std::vector<float> l(256), r(256);
        float* out[2] = { l.data(), r.data() };
        for (int i = 0; !done.load(std::memory_order_acquire); ++i) {
            long flags = 0;
            rig.part.render(out, out, 256, flags, 0);
            for (int n = 0; n < 4; ++n)
                (void)rig.part.midi(ZqNoteOn::fromMidi(36 + (4 * i + n) % 60, 100).bytes());
            most = std::max(most, held());
            blocks.fetch_add(1, std::memory_order_release);
        }
    });
    // At least 2 000 changes, and on until the audio side has played 200 blocks beside them.
    for (int i = 0; i < 2000 || blocks.load(std::memory_order_acquire) < 200; ++i)
        rig.part.setParameter(P::Polyphony, i % 2 == 0 ? five : two);
    rig.part.setParameter(P::Polyphony, two);
    done.store(true, std::memory_order_release);
    audio.join();
    EXPECT_GT(most, 0);
    EXPECT_LE(most, 5);
    // Every voice released and ended; then a third note takes the place of the oldest.
    for (int key = 0; key < 128; ++key)
        rig.noteOff(key);
    for (int i = 0; i < 4000 && rig.part.voices(); ++i)
        (void)rig.render(256);
    ASSERT_EQ(rig.part.voices(), nullptr);
    for (int n = 0; n < 3; ++n)
        rig.noteOn(40 + n);
    EXPECT_EQ(held(), 2);
}

TEST(AnaloguePolyMidi, RecordsOutsideTheKindsAreIgnored)
{
    Rig rig;
    const unsigned char low[4] = { 0x05, 60, 100, 0 };
    const unsigned char high[4] = { 0xE0, 60, 100, 0 };
    const unsigned char other[4] = { 0x40, 60, 100, 0 };
    EXPECT_EQ(rig.part.midi(low), 0);
    EXPECT_EQ(rig.part.midi(high), 0);
    EXPECT_EQ(rig.part.midi(other), 0);
    EXPECT_EQ(rig.part.numVoices(), 0);
}

} // namespace
