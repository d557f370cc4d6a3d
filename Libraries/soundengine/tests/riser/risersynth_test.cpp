// The riser synth: its parameter table, rise lengths by note and tempo, the
// position's run to 1, held-note lengths, key tuning, the pumper curve, a
// preset load (also while rendering on another thread) and renders that
// stay finite and allocate and lock nothing.
#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/sample.h"
#include "soundengine/parts/riser/drop.h"
#include "soundengine/parts/riser/risersynth.h"
#include "soundengine/parts/riser/ulvotfx.h"
#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace
{

struct SynthRig {
    explicit SynthRig(float rate = 44100.0f, double bpm = 120.0)
    {
        info.setSampleRate(rate);
        info.setTempo(bpm);
        info.setMaxFrames(512);
        synth.reset(&info);
    }
    void note(unsigned char status, int note, int velocity = 100)
    {
        const unsigned char message[4]
            = { status, static_cast<unsigned char>(note), static_cast<unsigned char>(velocity), 0 };
        (void)synth.midi(message);
    }
    // Renders in blocks of 512; answers whether every sample was finite.
    bool render(long frames)
    {
        bool finite = true;
        for (long done = 0; done < frames; done += 512) {
            const long n = std::min(512L, frames - done);
            float* channels[2] = { left.data(), right.data() };
            long flags = 0;
            synth.render(channels, channels, n, flags, 0);
            for (long i = 0; i < n; ++i)
                finite = finite && std::isfinite(left[static_cast<std::size_t>(i)])
                    && std::isfinite(right[static_cast<std::size_t>(i)]);
        }
        return finite;
    }
    template <typename T> T answer(long id)
    {
        long size = 0;
        const char* data = synth.getData(id, size);
        T value {};
        if (data && size >= static_cast<long>(sizeof(T)))
            std::memcpy(&value, data, sizeof(T));
        return value;
    }
    qkStreamInfo info;
    RiserSynth synth;
    std::vector<float> left = std::vector<float>(512), right = std::vector<float>(512);
};

} // namespace

TEST(RiserSynth, ParameterTable)
{
    RiserSynth synth;
    EXPECT_EQ(synth.numParameters(), RiserSynth::kParameters);
    struct Row {
        long index;
        const char* key;
        const char* display;
        float def;
    };
    const Row rows[] = {
        { 0, "NoiseGain", "Noise Volume Offset", 0.707f },
        { 3, "NoiseGainBegin", "Noise Gain Start Value", 0.5f },
        { 6, "NoiseGainDepth", "Noise Gain LFO Depth Volume", 0.5f },
        { 15, "SweepFreqCurve", "Sweep Freq  Curve Shape", 0.5f },
        { 57, "MasterGainLFO", "Master GainLFO Select", 0.0f },
        { 70, "LFORateCurve", "LFO A Rate Curve Shape", 0.5f },
        { 79, "EffectMixCurve", "Effect Mix Curve Shape", 0.5f },
        { 100, "Inverted", "Invert", 0.0f },
        { 106, "DistortionLFO", "Distortion LFO Select", 0.0f },
        { 116, "Unused3", "Unused6", 0.5f },
        { 117, "Unused4", "Unused6", 0.5f },
    };
    for (const Row& row : rows) {
        const qkParameterInfo* info = synth.getParameterInfo(row.index);
        ASSERT_TRUE(info) << row.index;
        EXPECT_STREQ(info->name, row.key);
        EXPECT_STREQ(info->displayName, row.display);
        EXPECT_FLOAT_EQ(info->defaultValue, row.def) << row.index;
    }
    EXPECT_FLOAT_EQ(RiserSynth::rateBeats(8), 2.0f / 3.0f);
}

TEST(RiserSynth, NoteFortyEightAtOneTwentyRisesForEightSeconds)
{
    for (const float rate : { 44100.0f, 48000.0f }) {
        SynthRig rig(rate);
        rig.note(0x90, 48);
        EXPECT_FLOAT_EQ(rig.synth.lengthBeats(), 16.0f);
        EXPECT_FLOAT_EQ(rig.answer<float>(RiserSynth::kLengthSeconds), 8.0f);
        const long frames = static_cast<long>(rate * 8.0f);
        ASSERT_TRUE(rig.render(frames - 512));
        EXPECT_LT(rig.synth.position(), 1.0);
        ASSERT_TRUE(rig.render(512));
        EXPECT_NEAR(rig.synth.position(), 1.0, 1e-6) << rate;
        EXPECT_EQ(rig.answer<int>(RiserSynth::kSounding), 1);
    }
}

TEST(RiserSynth, LengthsFollowTheHeldNotes)
{
    SynthRig rig;
    const struct {
        int note;
        float beats;
    } lengths[] = { { 24, 64 }, { 36, 32 }, { 60, 8 }, { 72, 4 }, { 84, 2 }, { 96, 1 }, { 100, 1 }, { 120, 0.25f },
        { 127, 0.25f } };
    for (const auto& l : lengths) {
        rig.note(0x90, l.note);
        EXPECT_FLOAT_EQ(rig.synth.lengthBeats(), l.beats) << l.note;
        rig.note(0x80, l.note, 0);
    }
    SynthRig held;
    held.note(0x90, 48);
    EXPECT_FLOAT_EQ(held.synth.lengthBeats(), 16.0f);
    held.note(0x90, 60);
    EXPECT_FLOAT_EQ(held.synth.lengthBeats(), 8.0f);
    held.note(0x80, 60, 0);
    EXPECT_FLOAT_EQ(held.synth.lengthBeats(), 16.0f);
    EXPECT_EQ(held.synth.state(), RiserSynth::kRising);
    held.note(0x80, 48, 0);
    EXPECT_EQ(held.synth.state(), RiserSynth::kEnded);
    held.note(0x90, 11);
    EXPECT_EQ(held.synth.state(), RiserSynth::kEnded); // notes below 12 do nothing
}

TEST(RiserSynth, KeyTuning)
{
    struct Case {
        int key, chord;
        double ratio;
        const char* text;
    };
    const Case cases[] = {
        { 12, 1, 0.9439, "B" },
        { 7, 1, 1.4142, "F#" },
        { 1, 2, 1.0, "Cm" },
        { 0, 0, 1.6818, "Am" },
    };
    for (const Case& c : cases) {
        SynthRig rig;
        rig.info.setKey(static_cast<qkStreamInfo::StreamKey>(c.key));
        rig.info.setChord(static_cast<qkStreamInfo::StreamChord>(c.chord));
        rig.synth.setParameter(RiserSynth::kTuneMode, 0.0f); // Auto
        (void)rig.render(64);
        EXPECT_NEAR(rig.synth.pitchRatio(), c.ratio, 1e-4) << c.key;
        EXPECT_STREQ(rig.synth.keyText(), c.text);
        long size = 0;
        (void)rig.synth.getData(RiserSynth::kKeyText, size);
        EXPECT_EQ(size, static_cast<long>(std::strlen(c.text))); // without the terminator
    }
}

TEST(RiserSynth, PumperCurve)
{
    EXPECT_NEAR(RiserSynth::getPumperValue(0.0f), 0.2024f, 1e-3f);
    EXPECT_NEAR(RiserSynth::getPumperValue(12.0f / 499.0f), 0.0797f, 1e-3f);
    EXPECT_NEAR(RiserSynth::getPumperValue(490.0f / 499.0f), 1.0f, 1e-3f);
    SynthRig rig;
    rig.note(0x90, 60);
    (void)rig.render(44100);
    EXPECT_NEAR(rig.synth.pumperGain(), 1.0f, 1e-5f); // depth 0
}

TEST(RiserSynth, PresetPathsAndPartState)
{
    SynthRig rig;
    long size = 0;
    EXPECT_STREQ(rig.synth.getData(RiserSynth::kPresetName, size), "Default");
    const char* block = rig.synth.getData(ulvoFourCC("chnk"), size);
    ASSERT_EQ(size, RiserSynth::kPartStateBytes);
    std::vector<char> copy(block, block + size);
    std::memcpy(copy.data() + 4, "/x/Big", 7);
    EXPECT_TRUE(rig.synth.setData(ulvoFourCC("chnk"), copy.data(), size));
    EXPECT_STREQ(rig.synth.getData(RiserSynth::kPresetName, size), "Big");
    // A wrong length or magic is ignored; a path block without a terminator is cut at its length.
    EXPECT_TRUE(rig.synth.setData(ulvoFourCC("chnk"), copy.data(), size - 1));
    const char unterminated[4] = { '/', 'a', 'b', 'c' };
    EXPECT_TRUE(rig.synth.setData(RiserSynth::kPresetPath, unterminated, 3));
    EXPECT_STREQ(rig.synth.getData(RiserSynth::kPresetName, size), "ab");
    // Noise samples that are missing are refused.
    const void* none[RiserSynth::kNoises] = {};
    EXPECT_FALSE(rig.synth.setData(RiserSynth::kNoiseSamples, none, sizeof none));
}

TEST(RiserSynth, PresetLoadsAppliesTheListAndKeepsTheSkippedOnes)
{
    QTemporaryDir dir;
    const QByteArray path = dir.filePath("Rise.tfx").toUtf8();
    ulvoTfxData data;
    data.parameters.assign(126, 0.25f);
    data.generateElckChunk();
    std::vector<char> bytes;
    data.generateChunk(ulvoTfxData::kElck, bytes, ulvoFourCC("Qkvn"), ulvoFourCC("tPmx"), true);
    QFile file(QString::fromUtf8(path));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
    file.close();

    SynthRig rig;
    Drop drop;
    drop.reset(&rig.info);
    rig.synth.setDrop(&drop);
    EXPECT_FALSE(rig.synth.setData(RiserSynth::kLoadPreset, path.constData(), path.size()));
    EXPECT_FLOAT_EQ(rig.synth.getParameter(0), 0.25f);
    EXPECT_FLOAT_EQ(rig.synth.getParameter(77), 0.5f); // EffectMix Begin keeps its value
    EXPECT_FLOAT_EQ(rig.synth.getParameter(94), 0.0f); // ChordMode too
    EXPECT_FLOAT_EQ(drop.getParameter(0), 0.25f);

    // A foreign file changes nothing.
    SynthRig other;
    const QByteArray missing = dir.filePath("none.tfx").toUtf8();
    (void)other.synth.setData(RiserSynth::kLoadPreset, missing.constData(), missing.size());
    EXPECT_FLOAT_EQ(other.synth.getParameter(0), 0.707f);

    // Loading on the control side while the audio thread renders: renders stay clean.
    std::atomic<bool> running { true };
    ulvo::RealtimeScope::Counts counts;
    rig.note(0x90, 60);
    std::thread audio([&] {
        ulvo::RealtimeScope scope;
        while (running.load())
            ASSERT_TRUE(rig.render(512));
        counts = scope.counts();
    });
    for (int i = 0; i < 20; ++i)
        (void)rig.synth.setData(RiserSynth::kLoadPreset, path.constData(), path.size());
    running.store(false);
    audio.join();
    if (ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook | ulvo::RealtimeScope::LockHook)) {
        EXPECT_TRUE(counts.clean()) << counts.allocations << " " << counts.lockWaits << " " << counts.logCalls;
    }
}

TEST(RiserSynth, ExtremeSweepsAndResonanceStayFinite)
{
    SynthRig rig(48000.0f);
    for (long p = 0; p < RiserSynth::kParameters; ++p)
        rig.synth.setParameter(p, p % 2 ? 1.0f : 0.0f);
    rig.synth.setParameter(33, 1.0f);
    rig.synth.setParameter(34, 1.0f);
    rig.synth.setParameter(RiserSynth::kInverted, 0.0f);
    rig.note(0x90, 96);
    ulvo::RealtimeScope::Counts counts;
    {
        ulvo::RealtimeScope scope;
        EXPECT_TRUE(rig.render(48000));
        counts = scope.counts();
    }
    if (ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook | ulvo::RealtimeScope::LockHook)) {
        EXPECT_TRUE(counts.clean()) << counts.allocations << " " << counts.lockWaits << " " << counts.logCalls;
    }
    for (int i = 0; i < 5; ++i) {
        (void)rig.synth.setData(RiserSynth::kRandomise, nullptr, 0);
        rig.note(0x90, 72);
        EXPECT_TRUE(rig.render(8192));
        rig.note(0x80, 72, 0);
    }
}

TEST(RiserSynth, NoiseSamplesAreCheckedBeforeTheyPlay)
{
    const auto makeNoise = [](int frames, int channels, float value) {
        auto sample = std::make_unique<Sample>("/noise.wav");
        sample->channels = channels;
        sample->bits = 32;
        sample->frames = frames;
        sample->sampleRate = 44100.0f;
        const std::size_t bytes = sizeof(float) * static_cast<std::size_t>(frames * channels + channels);
        std::unique_ptr<char[]> data(new char[bytes]);
        auto* floats = reinterpret_cast<float*>(data.get());
        std::fill(floats, floats + frames * channels + channels, value);
        sample->setFrames(std::move(data), static_cast<std::int64_t>(bytes));
        return sample;
    };
    std::vector<std::unique_ptr<Sample>> owned;
    std::array<const Sample*, RiserSynth::kNoises> noises {};
    for (int i = 0; i < RiserSynth::kNoises; ++i) {
        owned.push_back(makeNoise(1000, 2, 0.25f));
        noises[static_cast<std::size_t>(i)] = owned.back().get();
    }
    SynthRig rig;
    (void)rig.synth.setData(RiserSynth::kNoiseSamples, noises.data(), sizeof(noises));
    EXPECT_FLOAT_EQ(rig.synth.getNoiseSignal(1.0, 0.5f, 0), 0.25f);

    // One noise shorter than the first, or mono: refused, and the riser plays without noise.
    const std::unique_ptr<Sample> shorter = makeNoise(999, 2, 0.25f);
    const std::unique_ptr<Sample> mono = makeNoise(1000, 1, 0.25f);
    for (const Sample* bad : { shorter.get(), mono.get() }) {
        std::array<const Sample*, RiserSynth::kNoises> damaged = noises;
        damaged[5] = bad;
        (void)rig.synth.setData(RiserSynth::kNoiseSamples, damaged.data(), sizeof(damaged));
        EXPECT_EQ(rig.synth.getNoiseSignal(1.0, 0.5f, 0), 0.0f);
        (void)rig.synth.setData(RiserSynth::kNoiseSamples, noises.data(), sizeof(noises));
    }
}

TEST(RiserSynth, InvertedRisesReportFromZeroAndWidthZeroIsTheLeftVoice)
{
    SynthRig rig;
    rig.synth.setParameter(RiserSynth::kInverted, 1.0f);
    rig.synth.setParameter(RiserSynth::kStereoWidth, 0.0f);
    (void)rig.render(64);
    rig.note(0x90, 96); // one beat: 22050 samples at 120 BPM
    ASSERT_TRUE(rig.render(11025));
    EXPECT_NEAR(rig.synth.position(), 0.5, 1e-3);
    EXPECT_NEAR(rig.answer<float>(RiserSynth::kReportedPosition), 0.5f, 1e-3f);
    for (std::size_t i = 0; i < 512; ++i)
        ASSERT_FLOAT_EQ(rig.left[i], rig.right[i]) << i;
    ASSERT_TRUE(rig.render(11025));
    EXPECT_NEAR(rig.synth.position(), 0.0, 1e-6);
    EXPECT_NEAR(rig.answer<float>(RiserSynth::kReportedPosition), 1.0f, 1e-3f);
}

// A new sample rate leaves the rise's pitches where they were in Hz: the
// sweeps keep their ends in Hz (or as positions on their ranges) and are
// normalised by the rate of each render, and the chord oscillators' fixed
// frequencies are written again for the new rate at the next block.
TEST(RiserSynth, ANewSampleRateKeepsTheSweepsAndChordsInHertz)
{
    // The same 10 ms of the rise at each rate.
    SynthRig rig(44100.0f);
    rig.note(0x90, 60);
    ASSERT_TRUE(rig.render(441));
    const auto inHertz = [&rig](float rate) {
        std::array<float, Riser::kSweeps> w {};
        Riser& voice = const_cast<Riser&>(rig.synth.voice(0));
        voice.evaluateSweeps(w.data(), rate);
        struct Figures {
            double pitch, cutoff, tone, lfo, chord;
        };
        return Figures { w[1] * rate, w[6] * rate, w[10] * rate, w[13] * rate, voice.fixedFrequency[0] * rate };
    };
    const auto before = inHertz(44100.0f);
    for (const float rate : { 48000.0f, 96000.0f, 22050.0f }) {
        rig.info.setSampleRate(rate);
        rig.synth.reset(&rig.info);
        rig.note(0x90, 60);
        ASSERT_TRUE(rig.render(static_cast<long>(rate / 100.0f)));
        const auto after = inHertz(rate);
        EXPECT_NEAR(after.pitch, before.pitch, before.pitch * 1e-3) << rate;
        EXPECT_NEAR(after.cutoff, before.cutoff, before.cutoff * 1e-3) << rate;
        EXPECT_NEAR(after.tone, before.tone, before.tone * 1e-3) << rate;
        EXPECT_NEAR(after.lfo, before.lfo, before.lfo * 1e-3) << rate;
        EXPECT_NEAR(after.chord, before.chord, before.chord * 1e-6) << rate;
        EXPECT_DOUBLE_EQ(rig.synth.voice(1).sampleRate, rate);
    }
}
