// The voice synth base through a small sine synth built on it: its table,
// the key fade, keytrack and cutoff values, mono and legato play, glide, the
// pedals, the fast kill, expression, the routes, voices in the pool's raw
// blocks, and the audio thread's habits.
#include "sinesynth.h"

#include "soundengine/framework/zqpartfactory.h"

#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace voicesynthbase
{

using R = ZqSynth::BaseParameter;
constexpr long kBlock = 256;

struct Rig {
    explicit Rig(float rate = 44100.0f)
    {
        stream.setSampleRate(rate);
        stream.setMaxFrames(kBlock);
        synth = std::make_unique<SineSynth>(nullptr, &stream, &manager);
    }
    // A base parameter by its relative index.
    void set(int r, float value) { synth->setParameter(SineSynth::kOwn + r, value); }
    // A choice or integer parameter by its integer.
    void setInt(int r, int n)
    {
        const qkParameterInfo* info = synth->getParameterInfo(SineSynth::kOwn + r);
        set(r, info->type->int2value(n));
    }
    long on(int note, int velocity = 127)
    {
        const unsigned char m[4] = { 0x90, static_cast<unsigned char>(note), static_cast<unsigned char>(velocity), 0 };
        return synth->midi(m);
    }
    long off(int note, int velocity = 64)
    {
        const unsigned char m[4] = { 0x80, static_cast<unsigned char>(note), static_cast<unsigned char>(velocity), 0 };
        return synth->midi(m);
    }
    void cc(int number, int value)
    {
        const unsigned char m[4] = { 0xB0, static_cast<unsigned char>(number), static_cast<unsigned char>(value), 0 };
        synth->midi(m);
    }
    // Renders one block; answers its peak.
    float render()
    {
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        float* out[2] = { left.data(), right.data() };
        long flags = qkDSP::kFlagOutputSilent;
        synth->render(out, out, kBlock, flags, 0);
        float peak = 0.0f;
        for (long i = 0; i < kBlock; ++i)
            peak = std::max(
                { peak, std::fabs(left[static_cast<std::size_t>(i)]), std::fabs(right[static_cast<std::size_t>(i)]) });
        return peak;
    }
    int count() const { return synth->numVoices(); }
    // The voice of `note` (the newest one), or null.
    SineSynth::Voice* voiceOf(int note)
    {
        for (int i = 0; i < count(); ++i)
            if (SineSynth::Voice* v = synth->voice(i); v && v->note == note)
                return v;
        return nullptr;
    }

    qkStreamInfo stream;
    ZqVoiceManager manager;
    std::unique_ptr<SineSynth> synth;
    std::vector<float> left = std::vector<float>(kBlock);
    std::vector<float> right = std::vector<float>(kBlock);
};

TEST(VoiceSynthBase, HasTheBaseTableBehindTheDerivedParameters)
{
    Rig rig;
    SineSynth& s = *rig.synth;
    EXPECT_EQ(s.numParameters(), SineSynth::kTotal);
    EXPECT_EQ(s.getNumParameters(false), SineSynth::kOwn + ZqSynth::kPublicBaseParameters);
    EXPECT_EQ(s.baseIndex(), SineSynth::kOwn);
    const struct {
        int r;
        const char* name;
        const char* display;
        float value;
    } rows[] = {
        { 0, "MidiMute", "MIDI Mute", 0.0f },
        { 13, "MaxPoly", "Max Poly", 0.0f },
        { 23, "PitchKeytrack", "Keytrack", 0.5f },
        { 28, "Cutoff", "Cutoff", 1.0f },
        { 31, "FilterRootKey", "Filter Keytrack Root", 0.475f },
        { 36, "FiltInitLevel", "Filt Env Init Level", 0.0f },
        { 57, "FiltSync", "Filt Env Sync", 0.0f },
        { 58, "Level", "Level", 0.5f },
        { 74, "AmpRelease", "Release", 0.158f },
        { 81, "AmpSync", "Amp Env Tempo Sync", 0.0f },
        { 83, "Overlap", "Voice Mute Fadeout", 0.0f },
        { 89, "Mod3Rate", "LFO3 Rate", 0.5f },
        { 96, "Mod4On", "LFO4 On", 1.0f },
        { 106, "ModSource1", "Source 1", 0.0f },
        { 108, "ModAmount1", "Amount 1", 0.5f },
        { 185, "ModDepth16", "Depth 16", 0.5f },
    };
    for (const auto& row : rows) {
        const qkParameterInfo* info = s.getParameterInfo(SineSynth::kOwn + row.r);
        ASSERT_NE(info, nullptr) << row.r;
        EXPECT_STREQ(info->name, row.name) << row.r;
        EXPECT_STREQ(info->displayName, row.display) << row.r;
        EXPECT_FLOAT_EQ(s.getParameter(SineSynth::kOwn + row.r), row.value) << row.name;
        EXPECT_EQ(s.getParameterIndex(row.name, 0), SineSynth::kOwn + row.r) << row.name;
    }
    EXPECT_EQ(s.getParameterInfo(SineSynth::kOwn + 191)->kind, qkFourCC("text"));
    EXPECT_STREQ(s.getParameterInfo(0)->name, "Detune");
    EXPECT_EQ(s.getParameterInfo(-1), nullptr);
    EXPECT_EQ(s.getParameterInfo(SineSynth::kTotal), nullptr);
    // Not a type of the part factory.
    EXPECT_FALSE(ZqPartFactory::builtIn().knows("ZqSynth"));
}

TEST(VoiceSynthBase, DisplayTypesFollowThePartsOwnValues)
{
    Rig one;
    Rig two;
    one.set(R::kDelaySync, 1.0f);
    EXPECT_EQ(one.synth->getParameterInfo(SineSynth::kOwn + R::kDelay)->type,
        static_cast<const qkParameterType*>(&EnvelopeParams::P_TimeSync()));
    // Each part shows its own type: the other part's entry is untouched.
    EXPECT_EQ(two.synth->getParameterInfo(SineSynth::kOwn + R::kDelay)->type,
        static_cast<const qkParameterType*>(&EnvelopeParams::P_Time()));
    EXPECT_EQ(
        ZqSynth::zqSynthParamInfo()[R::kDelay].type, static_cast<const qkParameterType*>(&EnvelopeParams::P_Time()));
}

TEST(VoiceSynthBase, KeyRangeFadesAndKeytrackAndCutoffValues)
{
    Rig rig;
    rig.setInt(R::kKeyLow, 60);
    rig.setInt(R::kKeyLowFade, 2);
    const struct {
        int note;
        float gain;
    } keys[] = { { 59, 0.0f }, { 60, 1.0f / 3.0f }, { 61, 2.0f / 3.0f }, { 62, 1.0f }, { 100, 1.0f } };
    for (const auto& k : keys) {
        rig.synth->reset(&rig.stream);
        const long handled = rig.on(k.note);
        SineSynth::Voice* v = rig.voiceOf(k.note);
        if (k.gain == 0.0f) {
            EXPECT_EQ(handled, 0) << k.note;
            EXPECT_EQ(v, nullptr) << k.note;
            continue;
        }
        ASSERT_NE(v, nullptr) << k.note;
        EXPECT_NEAR(v->noteGain, k.gain, 1e-6f) << k.note;
    }

    const struct {
        float value;
        float factor;
    } keytracks[] = { { 0.5f, 1.0001f }, { 0.0f, -0.9999f }, { 1.0f, 3.0001f }, { 0.25f, 0.0001f } };
    for (const auto& k : keytracks) {
        rig.set(R::kPitchKeytrack, k.value);
        EXPECT_NEAR(rig.synth->pitchKeytrack(), k.factor, 1e-6f) << k.value;
    }

    // Cutoff 1 without keytracking: 20 Hz x e^7.6 before modulation, at any rate.
    for (float rate : { 44100.0f, 48000.0f, 96000.0f }) {
        Rig at(rate);
        at.set(R::kFilterKeytrack, 0.0f);
        at.synth->reset(&at.stream);
        at.on(72);
        SineSynth::Voice* v = at.voiceOf(72);
        ASSERT_NE(v, nullptr);
        EXPECT_NEAR(v->cutoff * rate / 6.2831853f, 39964.0f, 4.0f) << rate;
    }
}

TEST(VoiceSynthBase, MonoLowestStartsNothingForAHigherKeyAndRetriggersOnRelease)
{
    for (bool legato : { false, true }) {
        Rig rig;
        rig.setInt(R::kMono, 1);
        rig.setInt(R::kMonoMode, MonoNotes::kLowest);
        rig.setInt(R::kLegato, legato ? 1 : 0);
        rig.setInt(R::kGlideMode, ZqSynth::kGlideOn);
        EXPECT_EQ(rig.on(60), 1);
        EXPECT_EQ(rig.on(64), 0) << "a higher key loses";
        ASSERT_EQ(rig.count(), 1);
        EXPECT_EQ(rig.synth->voice()->note, 60);
        rig.render();
        rig.off(60);
        if (legato) {
            // The one voice glides to 64.
            ASSERT_EQ(rig.count(), 1);
            SineSynth::Voice* v = rig.synth->voice();
            EXPECT_EQ(v->note, 64);
            EXPECT_EQ(v->state(), ZqSynthVoice::kHeld);
            EXPECT_NEAR(v->glideTarget, 4.0f * ZqSynthVoice::LNSEMI * 1.0001f, 1e-5f);
            EXPECT_LT(v->glideCurrent, v->glideTarget);
        } else {
            // 64 is retriggered; 60 is killed.
            ASSERT_EQ(rig.count(), 2);
            EXPECT_EQ(rig.synth->voice(0)->note, 64);
            EXPECT_EQ(rig.synth->voice(0)->state(), ZqSynthVoice::kHeld);
            EXPECT_EQ(rig.voiceOf(60)->state(), ZqSynthVoice::kKilled);
        }
    }
}

TEST(VoiceSynthBase, MonoLegatoLastRetargetsOneVoiceAndReturns)
{
    Rig rig;
    rig.setInt(R::kMono, 1);
    rig.setInt(R::kLegato, 1);
    rig.on(60);
    rig.render();
    SineSynth::Voice* v = rig.synth->voice();
    const float envelope = v->ampEnvOut;
    rig.on(64);
    ASSERT_EQ(rig.count(), 1) << "no new attack";
    EXPECT_EQ(v->note, 64);
    EXPECT_NEAR(v->glideCurrent, v->glideTarget, 1e-7f) << "no glide with Glide Mode Off";
    EXPECT_FLOAT_EQ(v->ampEnvOut, envelope);
    rig.off(64);
    EXPECT_EQ(v->note, 60);
    EXPECT_EQ(v->state(), ZqSynthVoice::kHeld);
    rig.off(60);
    EXPECT_EQ(v->state(), ZqSynthVoice::kReleased);
}

TEST(VoiceSynthBase, GlideModesLegatoAndOn)
{
    {
        // On: every note glides from the last note's pitch, also in poly mode.
        Rig rig;
        rig.setInt(R::kGlideMode, ZqSynth::kGlideOn);
        rig.on(60);
        rig.off(60);
        rig.on(72);
        SineSynth::Voice* v = rig.voiceOf(72);
        ASSERT_NE(v, nullptr);
        EXPECT_NEAR(v->glideCurrent, 0.0f, 1e-6f);
        EXPECT_NEAR(v->glideTarget, 12.0f * ZqSynthVoice::LNSEMI * 1.0001f, 1e-5f);
        // It moves toward the target step by step.
        rig.render();
        EXPECT_GT(v->glideCurrent, 0.0f);
        EXPECT_LT(v->glideCurrent, v->glideTarget);
    }
    {
        // Legato: only while another key is held.
        Rig rig;
        rig.setInt(R::kGlideMode, ZqSynth::kGlideLegato);
        rig.on(60);
        rig.off(60);
        rig.on(72);
        SineSynth::Voice* alone = rig.voiceOf(72);
        EXPECT_NEAR(alone->glideCurrent, alone->glideTarget, 1e-7f);
        rig.on(76);
        SineSynth::Voice* joined = rig.voiceOf(76);
        EXPECT_NEAR(joined->glideCurrent, alone->glideTarget, 1e-7f);
    }
}

TEST(VoiceSynthBase, SustainHoldsReleasedKeysUntilThePedalGoesUp)
{
    Rig rig;
    rig.cc(64, 127);
    rig.on(60);
    rig.off(60);
    SineSynth::Voice* v = rig.voiceOf(60);
    EXPECT_EQ(v->state(), ZqSynthVoice::kSustained);
    rig.render();
    EXPECT_EQ(v->state(), ZqSynthVoice::kSustained);
    rig.cc(64, 0);
    EXPECT_EQ(v->state(), ZqSynthVoice::kReleased);

    // All notes off releases sustained voices anyway.
    rig.cc(64, 127);
    rig.on(62);
    rig.off(62);
    EXPECT_EQ(rig.voiceOf(62)->state(), ZqSynthVoice::kSustained);
    rig.cc(123, 0);
    EXPECT_EQ(rig.voiceOf(62)->state(), ZqSynthVoice::kReleased);
}

TEST(VoiceSynthBase, SostenutoLatchesOnlyTheKeysHeldWhenPressed)
{
    for (bool sustain : { false, true }) {
        Rig rig;
        rig.on(60);
        rig.cc(66, 127);
        rig.on(64);
        rig.off(60);
        rig.off(64);
        EXPECT_EQ(rig.voiceOf(60)->state(), ZqSynthVoice::kSostenuto);
        EXPECT_EQ(rig.voiceOf(64)->state(), ZqSynthVoice::kReleased);
        if (sustain)
            rig.cc(64, 127);
        rig.cc(66, 0);
        EXPECT_EQ(rig.voiceOf(60)->state(), sustain ? ZqSynthVoice::kSustained : ZqSynthVoice::kReleased);
    }
}

TEST(VoiceSynthBase, NoteOffVelocity0x80KillsAndKeyPolyOneKillsTheOlderVoice)
{
    Rig rig;
    rig.on(60);
    rig.on(62);
    rig.off(60, 64);
    rig.off(62, 0x80);
    EXPECT_EQ(rig.voiceOf(60)->state(), ZqSynthVoice::kReleased);
    EXPECT_EQ(rig.voiceOf(62)->state(), ZqSynthVoice::kKilled);
    EXPECT_NEAR(rig.voiceOf(60)->releaseVelocity, 63.0f / 126.0f, 1e-6f);

    // Key Poly Any keeps both voices of a repeated key; Key Poly 1 kills the older.
    Rig any;
    any.on(67);
    any.on(67);
    EXPECT_EQ(any.synth->voice(1)->state(), ZqSynthVoice::kHeld);
    Rig one;
    one.setInt(R::kKeyPoly, 1);
    one.on(67);
    one.on(67);
    ASSERT_EQ(one.count(), 2);
    EXPECT_EQ(one.synth->voice(0)->state(), ZqSynthVoice::kHeld);
    EXPECT_EQ(one.synth->voice(1)->state(), ZqSynthVoice::kKilled);

    // A killed voice fades and is freed by render.
    for (int i = 0; i < 200 && rig.count() > 1; ++i)
        rig.render();
    EXPECT_EQ(rig.count(), 1);
    EXPECT_NE(rig.voiceOf(60), nullptr);
}

TEST(VoiceSynthBase, ExpressionIsHeardWithinAFewBlocks)
{
    Rig rig;
    rig.on(69);
    float before = 0.0f;
    for (int i = 0; i < 40; ++i)
        before = rig.render();
    ASSERT_GT(before, 0.05f);
    rig.cc(11, 0);
    float after = before;
    for (int i = 0; i < 6; ++i)
        after = rig.render();
    EXPECT_LT(after, 0.6f * before);
    for (int i = 0; i < 80; ++i)
        after = rig.render();
    EXPECT_LT(after, 1e-4f);
    rig.cc(121, 0); // reset all controllers: expression back to 1
    for (int i = 0; i < 80; ++i)
        after = rig.render();
    EXPECT_NEAR(after, before, 0.02f * before);
}

TEST(VoiceSynthBase, ARouteFromNoneAddsNothingAndWithoutModifierAddsDepthTimesSource)
{
    const struct {
        int source;
        float pitchFactor;
    } cases[] = {
        { ModMatrixParams::kSourceNone, 1.0f },
        { ModMatrixParams::kConstant, 2.0f }, // depth 12 semitones x constant 1.0
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.setInt(R::kMatrixFirst + 0, c.source);
        rig.setInt(R::kMatrixFirst + 3, ModMatrixParams::kDestPitch);
        const float depth = 12.0f * ZqSynthVoice::LNSEMI;
        // The raw depth that maps to 12 semitones on the pitch destination.
        float raw = 0.5f;
        for (float lo = 0.5f, hi = 1.0f; hi - lo > 1e-7f; raw = 0.5f * (lo + hi))
            (ModMatrixParams::depthFor(ModMatrixParams::kDestPitch, 0.5f * (lo + hi)) < depth ? lo : hi)
                = 0.5f * (lo + hi);
        rig.set(R::kMatrixFirst + 4, raw);
        rig.on(60);
        rig.render();
        SineSynth::Voice* v = rig.voiceOf(60);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->routeCount, 3);
        EXPECT_NEAR(v->pitch, c.pitchFactor, 2e-3f) << c.source;
    }
}

TEST(VoiceSynthBase, NoteOnDelayMuteAndThePatchPitchMessage)
{
    {
        // A quarter-second delay (T(0.25) = 0.25 s): silent for 11025 frames, then the voice sounds.
        Rig rig;
        rig.set(R::kDelay, 0.25f);
        rig.on(69);
        EXPECT_EQ(rig.synth->voice()->delayCountdown, 11025);
        long frames = 0;
        while (frames + kBlock <= 11025) {
            EXPECT_EQ(rig.render(), 0.0f) << frames;
            frames += kBlock;
        }
        float peak = 0.0f;
        for (int i = 0; i < 4; ++i)
            peak = std::max(peak, rig.render());
        EXPECT_GT(peak, 0.01f);
    }
    {
        // MIDI Mute: nothing is taken.
        Rig rig;
        rig.setInt(R::kMidiMute, 1);
        EXPECT_EQ(rig.on(60), 0);
        EXPECT_EQ(rig.count(), 0);
    }
    {
        // Bend range 2 up at position 1 and a patch transpose of 12 (times the keytrack 1.0001).
        Rig rig;
        unsigned char pitch[12] = { 0x30, 2, 7, 0 };
        const float position = 1.0f;
        const float transpose = 12.0f;
        std::memcpy(pitch + 4, &position, sizeof position);
        std::memcpy(pitch + 8, &transpose, sizeof transpose);
        EXPECT_EQ(rig.synth->midi(pitch), 1);
        EXPECT_NEAR(rig.synth->partPitchOffset(), (2.0f + 12.0f * 1.0001f) * ZqSynthVoice::LNSEMI, 1e-5f);
        rig.setInt(R::kPitchBend, 0);
        EXPECT_NEAR(rig.synth->partPitchOffset(), 12.0f * 1.0001f * ZqSynthVoice::LNSEMI, 1e-5f);
        // A bend position that is not a number bends nothing.
        const float nan = std::nanf("");
        std::memcpy(pitch + 4, &nan, sizeof nan);
        rig.setInt(R::kPitchBend, 1);
        rig.synth->midi(pitch);
        EXPECT_NEAR(rig.synth->partPitchOffset(), 12.0f * 1.0001f * ZqSynthVoice::LNSEMI, 1e-5f);
        // An engine note-on with bytes out of range plays a note within range.
        ZqNoteOn wild;
        wild.note = 200;
        wild.velocity = 255;
        wild.keyOffset = 2147483647; // far above the key range: nothing, and no overflow
        EXPECT_EQ(rig.synth->midi(wild.bytes()), 0);
        wild.keyOffset = 0;
        EXPECT_EQ(rig.synth->midi(wild.bytes()), 1);
        SineSynth::Voice* v = rig.synth->voice();
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->note, 200 & 0x7F);
        EXPECT_FLOAT_EQ(v->velocity, 1.0f);
        EXPECT_TRUE(std::isfinite(v->pitch));
        // Statuses the base does not take.
        const unsigned char program[4] = { 0xC0, 5, 0, 0 };
        const unsigned char bend[4] = { 0xE0, 0, 64, 0 };
        EXPECT_EQ(rig.synth->midi(program), 0);
        EXPECT_EQ(rig.synth->midi(bend), 0);
    }
    {
        // Mono legato with no voice left: the note is consumed without sound.
        Rig rig;
        rig.setInt(R::kMono, 1);
        rig.setInt(R::kLegato, 1);
        rig.on(60);
        rig.synth->reset(nullptr);
        EXPECT_EQ(rig.count(), 0);
        rig.on(60);
        ASSERT_EQ(rig.count(), 1);
        rig.synth->resetVoiceList();
        EXPECT_EQ(rig.on(64), 1);
        EXPECT_EQ(rig.count(), 0);
    }
}

TEST(VoiceSynthBase, GlideTimeLeavesEToTheMinus3Point5AfterItsTime)
{
    Rig rig;
    rig.setInt(R::kGlideMode, ZqSynth::kGlideOn);
    rig.set(R::kGlideTime, 0.25f); // 0.25 s
    rig.on(60);
    rig.off(60);
    rig.on(72);
    SineSynth::Voice* v = rig.voiceOf(72);
    ASSERT_NE(v, nullptr);
    const float distance = v->glideTarget - v->glideCurrent;
    ASSERT_GT(distance, 0.5f);
    const long frames = static_cast<long>(0.25f * 44100.0f);
    for (long done = 0; done + kBlock <= frames; done += kBlock)
        rig.render();
    const float remaining = (v->glideTarget - v->glideCurrent) / distance;
    EXPECT_NEAR(remaining, std::exp(-3.5f), 0.006f);
}

TEST(VoiceSynthBase, MaxPolyAllSoundOffPolyPressureAndThePatchRoutes)
{
    {
        Rig rig;
        rig.setInt(R::kMaxPoly, 2);
        rig.on(60);
        rig.on(62);
        rig.render();
        rig.on(64);
        ASSERT_EQ(rig.count(), 3);
        int killed = 0;
        for (int i = 0; i < 3; ++i)
            killed += rig.synth->voice(i)->state() == ZqSynthVoice::kKilled ? 1 : 0;
        EXPECT_EQ(killed, 1);
        EXPECT_EQ(rig.voiceOf(64)->state(), ZqSynthVoice::kHeld);

        const unsigned char pressure[4] = { 0xA0, 64, 127, 0 };
        EXPECT_EQ(rig.synth->midi(pressure), 1);
        EXPECT_FLOAT_EQ(rig.voiceOf(64)->polyPressure, 1.0f);
        EXPECT_FLOAT_EQ(rig.voiceOf(62)->polyPressure, 0.0f);

        rig.cc(120, 0);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(rig.synth->voice(i)->state(), ZqSynthVoice::kKilled);
    }
    {
        // Patch route A: constant 1.0 to the pitch at full depth (the matrix's pitch depth of 1.0).
        Rig rig;
        std::int32_t words[ZqSynth::kSettingsWords] = {};
        const float scale = 1.0f;
        const float amount = 0.5f;
        const float depth = 1.0f;
        std::memcpy(&words[13], &scale, sizeof scale);
        words[16] = ModMatrixParams::kConstant;
        words[18] = ModMatrixParams::kDestPitch;
        std::memcpy(&words[24], &amount, sizeof amount);
        std::memcpy(&words[25], &depth, sizeof depth);
        ASSERT_TRUE(rig.synth->setData(qkFourCC("Zqps"), words, sizeof words));
        rig.on(60);
        rig.render();
        const float expected = std::exp(ModMatrixParams::depthFor(ModMatrixParams::kDestPitch, 1.0f));
        EXPECT_NEAR(rig.voiceOf(60)->pitch, expected, 1e-3f * expected);
        EXPECT_GT(expected, 1.5f);

        // A source beyond the list reads as 0.0: the route adds nothing.
        words[16] = 77;
        ASSERT_TRUE(rig.synth->setData(qkFourCC("Zqps"), words, sizeof words));
        rig.render();
        EXPECT_NEAR(rig.voiceOf(60)->pitch, 1.0f, 1e-3f);
    }
}

TEST(VoiceSynthBase, TheRandomSourceRepeatsForTheSameSeed)
{
    std::vector<float> draws[2];
    for (auto& d : draws) {
        Rig rig;
        rig.synth->random().setSeed(1234);
        for (int note = 40; note < 48; ++note) {
            rig.on(note);
            d.push_back(rig.voiceOf(note)->random);
        }
    }
    EXPECT_EQ(draws[0], draws[1]);
    for (float r : draws[0]) {
        EXPECT_GE(r, -1.0f);
        EXPECT_LT(r, 1.0f);
    }
    EXPECT_NE(draws[0][0], draws[0][1]);
}

TEST(VoiceSynthBase, VoicesEndAfterTheirReleaseAndResetFreesThem)
{
    Rig rig;
    rig.set(R::kAmpEnvFirst + EnvelopeParams::kReleaseTime, 0.05f);
    rig.on(60);
    rig.on(64);
    rig.render();
    EXPECT_EQ(rig.manager.getCurrentPolyphony(), 2);
    rig.off(60);
    int blocks = 0;
    while (rig.count() > 1 && blocks < 400) {
        rig.render();
        ++blocks;
    }
    EXPECT_EQ(rig.count(), 1);
    EXPECT_LT(blocks, 400);
    EXPECT_EQ(rig.manager.getCurrentPolyphony(), 1);
    rig.synth->reset(&rig.stream);
    EXPECT_EQ(rig.count(), 0);
    EXPECT_EQ(rig.manager.getCurrentPolyphony(), 0);
    EXPECT_EQ(rig.render(), 0.0f);
}

TEST(VoiceSynthBase, ARecordThatDoesNotFitThePoolPlaysNothing)
{
    qkStreamInfo stream;
    ZqVoiceManager manager;
    SineSynth synth(nullptr, &stream, &manager, manager.blockBytes() + 16);
    EXPECT_FALSE(synth.canPlay());
    const unsigned char on[4] = { 0x90, 60, 100, 0 };
    EXPECT_EQ(synth.midi(on), 0);
    EXPECT_EQ(synth.numVoices(), 0);
    EXPECT_EQ(manager.getCurrentPolyphony(), 0);

    SineSynth fits(nullptr, &stream, &manager);
    EXPECT_TRUE(fits.canPlay());
    EXPECT_LE(ZqVoiceSlot::bytesFor<SineSynth::Voice>(), manager.blockBytes());
}

TEST(VoiceSynthBase, DataTextsSettingsAndBadIds)
{
    Rig rig;
    SineSynth& s = *rig.synth;
    const long name = SineSynth::kOwn + R::kAmpEnvName;
    EXPECT_TRUE(s.setData(name, "Pluck", 6));
    long length = 0;
    EXPECT_STREQ(s.getData(name, length), "Pluck");
    EXPECT_EQ(length, 6);
    const std::string huge(ZqSynth::kMaxTextBytes + 1, 'x');
    EXPECT_FALSE(s.setData(name, huge.data(), static_cast<long>(huge.size())));
    EXPECT_STREQ(s.getData(name, length), "Pluck");
    EXPECT_FALSE(s.setData(qkFourCC("what"), "x", 1));
    EXPECT_EQ(s.getData(qkFourCC("what"), length), nullptr);
    EXPECT_EQ(length, 0);

    // The patch settings: too short is refused; word 14 = 2 forces mono, word 28 shifts the pan.
    std::uint32_t words[ZqSynth::kSettingsWords] = {};
    const float scale = 1.0f;
    std::memcpy(&words[13], &scale, sizeof scale);
    words[14] = 2;
    EXPECT_FALSE(s.setData(qkFourCC("Zqps"), words, 20));
    EXPECT_FALSE(s.isMono());
    EXPECT_TRUE(s.setData(qkFourCC("Zqps"), words, sizeof words));
    EXPECT_TRUE(s.isMono());
    words[14] = 1;
    rig.setInt(R::kMono, 1);
    EXPECT_TRUE(s.setData(qkFourCC("Zqps"), words, sizeof words));
    EXPECT_FALSE(s.isMono());
}

TEST(VoiceSynthBase, MidiAndRenderAllocateNothingWhileTheHostChangesParameters)
{
    Rig rig;
    rig.set(R::kMatrixFirst + 0, ModMatrixRow::P_Source().int2value(ModMatrixParams::kLfo3));
    rig.set(R::kMatrixFirst + 3, ModMatrixRow::P_Dest().int2value(ModMatrixParams::kCutoff));
    rig.on(60);
    rig.render();
    std::atomic<bool> done { false };
    ulvo::RealtimeScope::Counts counts;
    std::thread audio([&] {
        ulvo::RealtimeScope scope;
        int note = 0;
        while (!done.load(std::memory_order_acquire)) {
            rig.on(48 + note % 24, 100);
            rig.render();
            rig.off(48 + (note + 20) % 24);
            if (note % 7 == 0)
                rig.cc(11, note % 128);
            ++note;
        }
        counts = scope.counts();
    });
    for (int i = 0; i < 10000; ++i) {
        const int r = i % ZqSynth::kPublicBaseParameters;
        rig.synth->setParameter(SineSynth::kOwn + r, static_cast<float>((i * 37) % 101) / 100.0f);
    }
    done.store(true, std::memory_order_release);
    audio.join();
    EXPECT_TRUE(counts.clean()) << counts.allocations << " allocations, " << counts.lockWaits << " lock waits, "
                                << counts.logCalls << " log calls";
    for (float sample : rig.left)
        ASSERT_TRUE(std::isfinite(sample));
}

} // namespace voicesynthbase
