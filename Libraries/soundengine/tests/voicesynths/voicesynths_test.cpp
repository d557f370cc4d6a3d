// Sampler and SuperAnalog in process: their tables (the detune mapping, the
// zone pitch, the filter's coefficient), content loading and its bad
// inputs, the fixed playback pitch, the pitch cap, NaN parameters and the
// audio thread's habits.
#include "dsptestsupport.h"
#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/zqnoteon.h"
#include "soundengine/parts/synths/sampler.h"
#include "soundengine/parts/synths/superanalog.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace
{

constexpr long kBlock = 512;

// Voice blocks big enough for both parts' voices, before the pool is made.
int voiceBlockBytes()
{
    const int bytes = std::max(Sampler::voiceBytes(), SuperAnalog::voiceBytes());
    EXPECT_TRUE(ZqVoiceManager::setMaxVoiceBytes(std::max(bytes, ZqVoiceManager::kDefaultVoiceBytes)));
    return bytes;
}

template <class Part> struct Rig {
    explicit Rig(float rate = 44100.0f)
    {
        stream.setSampleRate(rate);
        stream.setMaxFrames(kBlock);
        if constexpr (std::is_same_v<Part, Sampler>)
            part = std::make_unique<Part>(nullptr, &stream, manager.get(), &content);
        else
            part = std::make_unique<Part>(nullptr, &stream, manager.get());
    }
    long note(int key, int velocity = 100) { return part->midi(ZqNoteOn::fromMidi(key, velocity).bytes()); }
    // Straight to the part's note start (the base's key range would mute a key above 127).
    long noteWithOffset(int key, int keyOffset)
    {
        ZqNoteOn record = ZqNoteOn::fromMidi(key, 100);
        record.keyOffset = keyOffset;
        return part->noteOn(&record, false);
    }
    void midi(unsigned char a, unsigned char b, unsigned char c)
    {
        const unsigned char m[4] = { a, b, c, 0 };
        (void)part->midi(m);
    }
    float render()
    {
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        float* out[2] = { left.data(), right.data() };
        long flags = qkDSP::kFlagOutputSilent;
        part->render(out, out, kBlock, flags, 0);
        float peak = 0.0f;
        for (long i = 0; i < kBlock; ++i)
            peak = std::max(peak, std::fabs(left[static_cast<std::size_t>(i)]));
        return peak;
    }
    typename Part::Voice* voice()
    {
        ZqVoice* v = part->voices();
        return v ? ZqVoiceSlot::record<typename Part::Voice>(v) : nullptr;
    }

    int bytes = voiceBlockBytes();
    std::unique_ptr<ZqVoiceManager> manager = std::make_unique<ZqVoiceManager>();
    ZqContent content;
    qkStreamInfo stream;
    std::unique_ptr<Part> part;
    std::vector<float> left = std::vector<float>(kBlock);
    std::vector<float> right = std::vector<float>(kBlock);
};

QString makeSine(const QTemporaryDir& dir, const QString& name, int rate, double hz)
{
    const QString path = dir.filePath(name);
    QProcess sox;
    sox.start("sox",
        { "-n", "-r", QString::number(rate), "-b", "16", "-c", "1", path, "synth", "0.5", "sine", QString::number(hz),
            "vol", "0.5" });
    EXPECT_TRUE(sox.waitForFinished(30000));
    EXPECT_EQ(sox.exitCode(), 0);
    return path;
}

bool setContent(Sampler& part, const QString& path)
{
    const QByteArray text = path.toUtf8();
    return part.setData(Sampler::kContent, text.constData(), text.size() + 1);
}

} // namespace

TEST(SuperAnalog, DetuneMappingTable)
{
    const struct {
        float v, d;
    } rows[] = { { 0.0f, 0.0f }, { 0.5f, 0.0625f }, { 1.0f, 0.25f }, { 2.0f, 1.0f }, { 2.83f, 2.0f }, { 10.0f, 2.0f },
        { -0.5f, 0.0f }, { std::nanf(""), 0.0f } };
    for (const auto& r : rows)
        EXPECT_NEAR(SuperAnalog::detuneAmount(r.v), r.d, 1e-3f) << r.v;
}

TEST(SuperAnalog, RegistersItsParametersAndHoldsThePitchAtItsCap)
{
    Rig<SuperAnalog> rig;
    SuperAnalog& s = *rig.part;
    EXPECT_EQ(s.numParameters(), 196);
    EXPECT_EQ(s.baseIndex(), 3);
    EXPECT_STREQ(s.getParameterInfo(0)->name, "Detune");
    EXPECT_STREQ(s.getParameterInfo(195)->name, "PrivateParameterPlaceholder");
    EXPECT_NEAR(s.voicePitchOffset(), std::log(523.25116f / 44100.0f), 1e-6f);
    // NaN keeps the value; out of range is pinned; Sub is stored squared.
    s.setParameter(SuperAnalog::kSub, 0.5f);
    EXPECT_FLOAT_EQ(s.sub(), 0.25f);
    s.setParameter(SuperAnalog::kShape, std::nanf(""));
    EXPECT_FLOAT_EQ(s.shape(), 0.0f);
    s.setParameter(SuperAnalog::kShape, 7.0f);
    EXPECT_FLOAT_EQ(s.shape(), 1.0f);
    // The Dest column names the part's own destination.
    int count = 0;
    const char* const* items = s.getModMatrixDisplay(3).getItemText(count);
    ASSERT_EQ(count, 20);
    EXPECT_STREQ(items[19], "Detune");
    // A key far above the rate's range: the event rate stops at 0.4.
    ASSERT_EQ(rig.noteWithOffset(127, 100), 1);
    (void)rig.render();
    ASSERT_NE(rig.voice(), nullptr);
    EXPECT_FLOAT_EQ(rig.voice()->pitch, SuperAnalog::kMaxEventRate);
    for (float v : rig.left)
        ASSERT_TRUE(std::isfinite(v));
}

TEST(SuperAnalog, SquareIsSymmetricAndSubAddsTheOctaveBelow)
{
    Rig<SuperAnalog> rig;
    SuperAnalog& s = *rig.part;
    s.setParameter(SuperAnalog::kDetune, 0.0f);
    // Shape 1, Sub 0: the leak is 0 and the square symmetric.
    s.setParameter(SuperAnalog::kShape, 1.0f);
    ASSERT_EQ(rig.note(60), 1);
    std::vector<float> wave;
    for (int b = 0; b < 40; ++b) {
        (void)rig.render();
        wave.insert(wave.end(), rig.left.begin(), rig.left.end());
    }
    EXPECT_FLOAT_EQ(rig.voice()->osc.leakOffset, 0.0f);
    const std::vector<float> steady(wave.begin() + 8192, wave.end());
    const auto [lo, hi] = std::minmax_element(steady.begin(), steady.end());
    EXPECT_NEAR(*hi, -*lo, 0.1f * (*hi - *lo));
    // Shape 0, Sub 1: a component an octave below the note at full gain.
    s.setParameter(SuperAnalog::kShape, 0.0f);
    s.setParameter(SuperAnalog::kSub, 1.0f);
    Rig<SuperAnalog> sub;
    sub.part->setParameter(SuperAnalog::kDetune, 0.0f);
    sub.part->setParameter(SuperAnalog::kSub, 1.0f);
    Rig<SuperAnalog> plain;
    plain.part->setParameter(SuperAnalog::kDetune, 0.0f);
    ASSERT_EQ(sub.note(60), 1);
    ASSERT_EQ(plain.note(60), 1);
    std::vector<float> withSub, without;
    for (int b = 0; b < 40; ++b) {
        (void)sub.render();
        (void)plain.render();
        withSub.insert(withSub.end(), sub.left.begin(), sub.left.end());
        without.insert(without.end(), plain.left.begin(), plain.left.end());
    }
    EXPECT_FLOAT_EQ(sub.voice()->osc.weightSpread, 1.0f);
    const auto level = [](const std::vector<float>& x, double hz) {
        double re = 0.0, im = 0.0;
        for (std::size_t i = 8192; i < x.size(); ++i) {
            re += x[i] * std::cos(2.0 * M_PI * hz * static_cast<double>(i) / 44100.0);
            im += x[i] * std::sin(2.0 * M_PI * hz * static_cast<double>(i) / 44100.0);
        }
        return std::hypot(re, im);
    };
    EXPECT_GT(level(withSub, 130.81), 10.0 * level(without, 130.81));
}

TEST(SuperAnalog, RenderAndMidiAllocateNothingAfterTheFirstBlock)
{
    Rig<SuperAnalog> rig;
    ASSERT_EQ(rig.note(48), 1);
    (void)rig.render();
    const auto counts = dsptest::realtimeCounts([&] {
        for (int b = 0; b < 20; ++b) {
            (void)rig.note(50 + b);
            (void)rig.render();
            rig.midi(0xE0, 0, 100); // pitch bend
        }
    });
    EXPECT_TRUE(counts.clean());
}

TEST(Sampler, ZonePitchTable)
{
    SampleMap::Zone zone;
    const struct {
        int key, root;
        float noteTune, zoneTune, semitones;
    } rows[] = {
        { 60, 60, 0.0f, 0.0f, 0.0f },
        { 72, 60, 0.0f, 0.0f, 12.0f },
        { 72, 0, 0.0f, 0.0f, 12.0f }, // a root of 0 counts as 60
        { 140, 60, 0.0f, 0.0f, 80.0f }, // note 120 + offset 20: the unclamped key
        { 60, 48, 0.5f, -0.25f, 12.25f },
        { 60, 60, std::nanf(""), 0.0f, 0.0f },
    };
    for (const auto& r : rows) {
        zone.rootKey = r.root;
        zone.tune = r.zoneTune;
        EXPECT_FLOAT_EQ(Sampler::zoneSemitones(r.key, r.noteTune, zone), r.semitones) << r.key << " " << r.root;
    }
}

TEST(Sampler, FilterCoefficientStopsAtItsMaximum)
{
    FourStageLowPass filter;
    filter.setCutoff(0.99f / 0.278f, 0.0f);
    const float top = filter.coefficient;
    EXPECT_NEAR(top, 0.99f + 0.8f * 0.99f * 0.01f, 1e-6f);
    EXPECT_FLOAT_EQ(filter.resonanceGain, 0.0f);
    filter.setCutoff(10.0f, 0.0f);
    EXPECT_FLOAT_EQ(filter.coefficient, top);
    filter.setCutoff(1.0f, 0.0f);
    EXPECT_LT(filter.coefficient, top);
    // Resonance 0: a plain four-stage low-pass (unity at DC).
    filter.clear();
    float y = 0.0f;
    for (int i = 0; i < 2000; ++i)
        y = filter.process(0.5f);
    EXPECT_NEAR(y, 0.5f, 1e-4f);
}

TEST(Sampler, ContentLoadingAndItsBadInputs)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Rig<Sampler> rig;
    Sampler& s = *rig.part;
    EXPECT_EQ(s.numParameters(), 196);
    long length = -1;
    EXPECT_EQ(s.getData(Sampler::kContent, length), nullptr);
    EXPECT_EQ(length, 0);
    // No item: a note starts nothing.
    EXPECT_EQ(rig.note(60), 0);
    // Empty and null texts.
    EXPECT_FALSE(s.setData(Sampler::kContent, "", 1));
    EXPECT_FALSE(s.setData(Sampler::kContent, nullptr, 0));
    const QString first = makeSine(dir, "first.wav", 44100, 440.0);
    ASSERT_TRUE(setContent(s, first));
    SampleMap* loaded = s.currentItem();
    ASSERT_NE(loaded, nullptr);
    // The same name again: accepted without a reload.
    EXPECT_TRUE(setContent(s, first));
    EXPECT_EQ(s.currentItem(), loaded);
    const char* name = s.getData(Sampler::kContent, length);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(length, static_cast<long>(std::strlen(name)) + 1);
    // A missing file: refused, the old item keeps playing.
    const QString later = dir.filePath("later.wav");
    EXPECT_FALSE(setContent(s, later));
    EXPECT_EQ(s.currentItem(), loaded);
    // The same failed path again really retries: once the file is there it loads.
    EXPECT_FALSE(setContent(s, later));
    ASSERT_TRUE(QFile::copy(makeSine(dir, "second.wav", 44100, 220.0), later));
    EXPECT_TRUE(setContent(s, later));
    EXPECT_NE(s.currentItem(), loaded);
    // The replaced item leaves through the unload queue once no voice plays it.
    ASSERT_EQ(rig.note(60), 1);
    (void)rig.render();
    (void)rig.render();
    EXPECT_GT(rig.render(), 0.0f);
}

TEST(Sampler, PlaybackPitchIsFixedAtNoteStart)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Rig<Sampler> rig(44100.0f);
    Sampler& s = *rig.part;
    ASSERT_TRUE(setContent(s, makeSine(dir, "a.wav", 48000, 440.0)));
    // Key 60 on root 60: the read step is the sample's rate over the output rate.
    ASSERT_EQ(rig.note(60), 1);
    (void)rig.render();
    Sampler::Voice* v = rig.voice();
    ASSERT_NE(v, nullptr);
    EXPECT_NEAR(v->player.increment, 48000.0f / 44100.0f, 1e-5f);
    // Pitch bend moves the filter cutoff (keytrack on), not the read step.
    s.setParameter(3 + ZqSynth::kFilterKeytrack, 1.0f);
    s.setParameter(3 + ZqSynth::kCutoff, 0.3f);
    (void)rig.render();
    const float cutoffUnbent = v->cutoff;
    rig.midi(0xE0, 0x7F, 0x7F);
    (void)rig.render();
    (void)rig.render();
    EXPECT_NEAR(v->player.increment, 48000.0f / 44100.0f, 1e-5f);
    EXPECT_NE(v->cutoff, cutoffUnbent);
    // Octave and glide likewise: the voice's pitch moves, the read step stays.
    const float pitchBefore = v->pitch;
    s.setParameter(3 + ZqSynth::kOctave, 1.0f);
    s.setParameter(3 + ZqSynth::kGlideTime, 0.8f);
    (void)rig.render();
    (void)rig.render();
    EXPECT_NE(v->pitch, pitchBefore);
    EXPECT_NEAR(v->player.increment, 48000.0f / 44100.0f, 1e-5f);
    // Key 72 reads twice as fast; offset 20 on note 120 pitches with 140.
    ASSERT_EQ(rig.note(72), 1);
    EXPECT_NEAR(rig.voice()->player.increment, 2.0f * 48000.0f / 44100.0f, 1e-4f);
    ASSERT_EQ(rig.noteWithOffset(120, 20), 1);
    EXPECT_NEAR(rig.voice()->player.increment, std::exp2(80.0f / 12.0f) * 48000.0f / 44100.0f, 0.05f);
}

TEST(Sampler, RenderAndMidiAllocateNothingAndAnUnloopedSampleEnds)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Rig<Sampler> rig;
    ASSERT_TRUE(setContent(*rig.part, makeSine(dir, "a.wav", 44100, 440.0)));
    ASSERT_EQ(rig.note(60), 1);
    (void)rig.render();
    const auto counts = dsptest::realtimeCounts([&] {
        for (int b = 0; b < 20; ++b) {
            (void)rig.note(55 + b % 10);
            (void)rig.render();
            rig.midi(0xE0, 0, 90);
        }
    });
    EXPECT_TRUE(counts.clean());
    // Half a second of sample without a loop: the voices end though the notes are held.
    for (int b = 0; b < 100 && rig.part->numVoices() > 0; ++b)
        (void)rig.render();
    EXPECT_EQ(rig.part->numVoices(), 0);
}
