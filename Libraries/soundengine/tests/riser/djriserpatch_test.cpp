// The riser part in its patch: the riser synth, its drop, the delay and the
// reverb wired under DJRiser, played through the patch as the mixer's riser
// plays it (pad notes, sends that follow the rise, read-backs on idle).
#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/sample.h"
#include "soundengine/framework/zqcontent.h"
#include "soundengine/framework/zqpatch.h"
#include "soundengine/parts/riser/djriser.h"
#include "soundengine/parts/effects/stereoreverb.h"
#include "soundengine/parts/effects/vacuumdelay.h"
#include "soundengine/parts/riser/drop.h"
#include "soundengine/parts/riser/risersynth.h"
#include "testsupport/besideprogram.h"
#include "ulvo/realtimescope.h"
#include "ulvo/vfs.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{

constexpr int kBlock = 512;

qkMidiMessage note(std::uint8_t status, int number, int velocity = 100)
{
    return { status, static_cast<std::uint8_t>(number), static_cast<std::uint8_t>(velocity), 0 };
}

// A riser patch as the mixer's riser builds it, rendered block by block.
class RiserPatchRig
{
public:
    explicit RiserPatchRig(std::vector<std::string> children = { "RiserSynth", "Drop", "VacuumDelay", "StereoReverb" },
        float rate = 44100.0f)
    {
        stream.setSampleRate(rate);
        stream.setMaxFrames(kBlock);
        stream.setNumInputChannels(2);
        stream.setNumOutputChannels(2);
        (void)stream.setTempo(120.0);
        stream.setBeatsPerBar(4.0);
        stream.setReferenceBeat(0.0);
        stream.setCurrentBeat(0.0);
        stream.setTransportRunning(true);
        patch = std::make_unique<ZqPatch>(nullptr, &stream, &content);
        std::vector<ZqPatch::PartSpec> specs { { "DJRiser", "DJRiser", static_cast<int>(children.size()) } };
        for (const std::string& type : children)
            specs.push_back({ type, type, 0 });
        EXPECT_TRUE(patch->setPartTree(specs));
        patch->reset(&stream);
        riser = dynamic_cast<DJRiser*>(patch->getPartPointer(0));
        EXPECT_NE(riser, nullptr);
    }

    template <typename Part> Part* part(int index) const { return dynamic_cast<Part*>(patch->getPartPointer(index)); }

    // Renders `seconds`; the peak of each channel pair per block goes to `peaks`.
    void render(double seconds, ulvo::RealtimeScope::Counts* counts = nullptr)
    {
        const auto total = static_cast<long>(std::llround(seconds * stream.getSampleRate()));
        peaks.reserve(peaks.size() + static_cast<size_t>(total / kBlock + 1));
        ulvo::RealtimeScope scope;
        for (long done = 0; done < total; done += kBlock) {
            const long frames = std::min<long>(kBlock, total - done);
            std::fill(left.begin(), left.end(), 0.0f);
            std::fill(right.begin(), right.end(), 0.0f);
            float* buffers[2] = { left.data(), right.data() };
            long flags = qkDSP::kFlagInputsSilent;
            patch->render(nullptr, buffers, frames, flags, 0);
            float peak = 0.0f;
            for (long i = 0; i < frames; ++i) {
                for (const float v : { left[static_cast<size_t>(i)], right[static_cast<size_t>(i)] }) {
                    if (!std::isfinite(v) || (v != 0.0f && std::fabs(v) < 1e-30f))
                        ++badValues;
                    peak = std::max(peak, std::fabs(v));
                }
            }
            peaks.push_back(peak);
            stream.setCurrentBeat(stream.getCurrentBeat() + static_cast<double>(frames) / stream.getFramesPerBeat());
        }
        if (counts)
            *counts = scope.counts();
    }

    // The largest block peak between two times of the rendered output.
    float peakBetween(double from, double to) const
    {
        const auto first = static_cast<size_t>(from * stream.getSampleRate() / kBlock);
        const auto last = std::min(peaks.size(), static_cast<size_t>(to * stream.getSampleRate() / kBlock));
        float peak = 0.0f;
        for (size_t b = first; b < last; ++b)
            peak = std::max(peak, peaks[b]);
        return peak;
    }

    qkStreamInfo stream;
    ZqContent content;
    std::unique_ptr<ZqPatch> patch;
    DJRiser* riser = nullptr;
    std::vector<float> left = std::vector<float>(kBlock), right = std::vector<float>(kBlock);
    std::vector<float> peaks;
    int badValues = 0;
};

TEST(DJRiserPatch, TheSendCurveTheLevelGainAndThePeakProbe)
{
    const struct {
        double position;
        double curve;
    } curve[] = { { 0.0, 0.0 }, { 0.5, 0.5227744 }, { 1.0, 1.0 } };
    for (const auto& row : curve)
        EXPECT_NEAR(DJRiser::sendCurve(row.position), row.curve, 1e-6) << row.position;
    EXPECT_GT(DJRiser::sendCurve(0.25), 0.25); // slightly above the straight line
    EXPECT_NEAR(DJRiser::levelGain(0.708f), 2.2557f, 1e-4f);
    std::vector<float> samples(100, 0.0f);
    samples[1] = 9.0f; // not probed
    samples[16] = -0.5f;
    float peak = 0.25f;
    DJRiser::riserApproxPeakLevel(samples.data(), static_cast<int>(samples.size()), peak);
    EXPECT_FLOAT_EQ(peak, 0.5f);

    // The riser curve: its ends, and a steep curve that stays low, or high, most of the way.
    EXPECT_NEAR(DJRiser::renderAutomated(0.3f, 0.2f, 0.8f, 0.0f), 0.2f, 1e-6f);
    EXPECT_NEAR(DJRiser::renderAutomated(0.3f, 0.2f, 0.8f, 1.0f), 0.8f, 1e-6f);
    EXPECT_NEAR(DJRiser::renderAutomated(0.3f, 0.8f, 0.2f, 1.0f), 0.2f, 1e-6f);
    EXPECT_LT(DJRiser::renderAutomated(0.0f, 0.0f, 1.0f, 0.5f), 0.01f);
    EXPECT_GT(DJRiser::renderAutomated(1.0f, 0.0f, 1.0f, 0.5f), 0.99f);
    float last = 0.0f;
    for (int i = 1; i <= 10; ++i) {
        const float v = DJRiser::renderAutomated(0.7f, 0.0f, 1.0f, 0.1f * static_cast<float>(i));
        EXPECT_GT(v, last) << i;
        last = v;
    }
}

TEST(DJRiserPatch, ResetWiresTheChildrenAndHandsThemTheSettings)
{
    RiserPatchRig rig;
    DJRiser& riser = *rig.riser;
    ASSERT_EQ(riser.riserSlot(0), rig.part<RiserSynth>(1));
    EXPECT_EQ(riser.dropSlot(0), rig.part<Drop>(2));
    EXPECT_EQ(riser.delay(), rig.part<VacuumDelay>(3));
    EXPECT_EQ(riser.reverb(), rig.part<StereoReverb>(4));
    EXPECT_EQ(riser.riserSlot(1), nullptr);
    EXPECT_EQ(riser.riserCount(), 1);
    RiserSynth& synth = *rig.part<RiserSynth>(1);
    // Applied again at reset: the reverb time, the delay's feedback and ping-pong, the pumper.
    EXPECT_FLOAT_EQ(riser.reverb()->getParameter(StereoReverb::kRTimeMain), 0.6f);
    EXPECT_FLOAT_EQ(riser.delay()->getParameter(VacuumDelay::kFeedback), 0.35f);
    EXPECT_FLOAT_EQ(riser.delay()->getParameter(VacuumDelay::kMode), 1.0f);
    EXPECT_FLOAT_EQ(synth.getParameter(RiserSynth::kPumperDepth), 0.3f);

    riser.setParameter(DJRiser::kPumperOn, 0.0f);
    riser.setParameter(DJRiser::kPumperDepth, 0.8f);
    EXPECT_FLOAT_EQ(synth.getParameter(RiserSynth::kPumperDepth), 0.0f);
    riser.setParameter(DJRiser::kPumperOn, 1.0f);
    EXPECT_FLOAT_EQ(synth.getParameter(RiserSynth::kPumperDepth), 0.8f);
    riser.setParameter(DJRiser::kDirection1, 1.0f);
    EXPECT_FLOAT_EQ(synth.getParameter(RiserSynth::kInverted), 1.0f);

    // The effect defaults; without the packed noises the risers play without noise.
    EXPECT_TRUE(riser.setData(DJRiser::kEffectDefaults, nullptr, 0));
    const struct {
        long index;
        float value;
    } reverb[]
        = { { 0, 0.05f }, { 2, 0.84f }, { 9, 0.74333334f }, { 11, 0.0f }, { 3, 0.7f }, { 7, 1.0f }, { 6, 0.7f } };
    for (const auto& row : reverb)
        EXPECT_FLOAT_EQ(riser.reverb()->getParameter(row.index), row.value) << row.index;
    EXPECT_FLOAT_EQ(riser.delay()->getParameter(VacuumDelay::kTime), 0.44f);
    EXPECT_FLOAT_EQ(riser.delay()->getParameter(VacuumDelay::kMix), 1.0f);
    EXPECT_EQ(riser.noiseSample(0), nullptr);

    // The key text comes from the riser synth; slots without a riser answer nothing.
    long size = 0;
    const char* key = riser.getData(DJRiser::kCurrentKey1, size);
    ASSERT_NE(key, nullptr);
    EXPECT_STREQ(key, synth.keyText());
    EXPECT_EQ(riser.getData(DJRiser::kCurrentKey1 + 1, size), nullptr);
    EXPECT_EQ(size, 0);
    const char* playing = riser.getData(DJRiser::kPlaying, size);
    ASSERT_EQ(size, 1);
    EXPECT_EQ(*playing, 0);
}

TEST(DJRiserPatch, APresetThatDoesNotLoadKeepsTheSoundAndTheDirection)
{
    RiserPatchRig rig;
    DJRiser& riser = *rig.riser;
    RiserSynth& synth = *rig.part<RiserSynth>(1);
    riser.setParameter(DJRiser::kDirection1, 1.0f);
    synth.setParameter(RiserSynth::kInverted, 0.0f);
    const float sweep = synth.getParameter(RiserSynth::kSweepFreqBegin);
    const char path[] = "/nowhere/Missing.tfx";
    EXPECT_TRUE(riser.setData(DJRiser::kPresetFile1, path, static_cast<long>(sizeof path - 1)));
    EXPECT_EQ(riser.presetFile(0), path);
    EXPECT_FLOAT_EQ(synth.getParameter(RiserSynth::kInverted), 1.0f); // the direction applied again
    EXPECT_FLOAT_EQ(synth.getParameter(RiserSynth::kSweepFreqBegin), sweep);
}

TEST(DJRiserPatch, PadsSendTheirOwnLengthsAsNotes)
{
    RiserPatchRig rig;
    DJRiser& riser = *rig.riser;
    RiserSynth& synth = *rig.part<RiserSynth>(1);
    EXPECT_EQ(riser.padNote(0, 0), 36); // "8 Bars"
    EXPECT_EQ(riser.padNote(0, 1), 48); // "4 Bars"
    EXPECT_EQ(riser.padNote(0, 2), 72); // "1 Bar"
    riser.setParameter(DJRiser::kSpeed11, 0.34f); // "4 Bars": note 48, 16 beats
    riser.setParameter(DJRiser::kSpeed11 + 1, 0.5f); // "2 Bars": note 60, 8 beats
    ASSERT_TRUE(riser.midi(note(0x90, 48)));
    rig.render(0.02);
    EXPECT_EQ(synth.state(), RiserSynth::kRising);
    EXPECT_FLOAT_EQ(synth.lengthBeats(), 16.0f);
    ASSERT_TRUE(riser.midi(note(0x90, 49)));
    rig.render(0.02);
    EXPECT_FLOAT_EQ(synth.lengthBeats(), 8.0f); // pad 1 keeps sounding: no note-off for it
    ASSERT_TRUE(riser.midi(note(0x80, 49, 0)));
    rig.render(0.02);
    EXPECT_FLOAT_EQ(synth.lengthBeats(), 16.0f);
    EXPECT_EQ(synth.state(), RiserSynth::kRising);
    // A new length while the pad sounds: its old note ends, the new one starts.
    riser.setParameter(DJRiser::kSpeed11, 0.67f); // "1 Bar": note 72, 4 beats
    ASSERT_TRUE(riser.midi(note(0x90, 48)));
    rig.render(0.02);
    EXPECT_FLOAT_EQ(synth.lengthBeats(), 4.0f);
    ASSERT_TRUE(riser.midi(note(0x80, 48, 0)));
    rig.render(0.02);
    EXPECT_EQ(synth.state(), RiserSynth::kEnded);
}

TEST(DJRiserPatch, NoteFortyEightRisesForEightSecondsThenDropsThenFallsSilent)
{
    RiserPatchRig rig;
    DJRiser& riser = *rig.riser;
    ASSERT_TRUE(riser.setData(DJRiser::kEffectDefaults, nullptr, 0));
    riser.setParameter(DJRiser::kSpeed11, 0.34f); // note 48: 16 beats at 120 BPM
    ASSERT_TRUE(riser.midi(note(0x90, 48)));
    ulvo::RealtimeScope::Counts counts;
    rig.render(4.0, &counts);
    EXPECT_TRUE(counts.clean());
    rig.patch->idle();
    EXPECT_FLOAT_EQ(riser.getParameter(DJRiser::kRiserActive1), 1.0f);
    // The position as the controls take it: a twentieth of the rise.
    EXPECT_NEAR(riser.getParameter(DJRiser::kRiserPos1), 0.5f / 20.0f, 0.002f);
    EXPECT_NEAR(riser.getParameter(DJRiser::kRiserAbsoluteLength1), 8.0f / 100.0f, 1e-5f);
    rig.render(4.0, &counts);
    EXPECT_TRUE(counts.clean());
    // The level reading of the sounding riser: 1 + 0.14 ln(peak), taken since the last reading.
    long size = 0;
    const char* reading = riser.getData(DJRiser::kLevelReading1, size);
    ASSERT_EQ(size, 4);
    float level = 0.0f;
    std::memcpy(&level, reading, 4);
    EXPECT_GT(level, 0.0f);
    EXPECT_LT(level, 1.2f);
    ASSERT_TRUE(riser.midi(note(0x80, 48, 0)));
    rig.render(22.0, &counts);
    EXPECT_TRUE(counts.clean());
    for (int second = 0; second < 8; ++second)
        EXPECT_GT(rig.peakBetween(second, second + 1), 0.01f) << second;
    EXPECT_GT(rig.peakBetween(8.0, 8.2), 0.01f); // the drop and the tails
    EXPECT_LT(rig.peakBetween(29.0, 30.0), 1e-3f); // the tails have died away
    EXPECT_LT(rig.peakBetween(29.0, 30.0), rig.peakBetween(9.0, 10.0));
    EXPECT_EQ(rig.badValues, 0);
    rig.patch->idle();
    EXPECT_FLOAT_EQ(riser.getParameter(DJRiser::kRiserActive1), 0.0f);
    EXPECT_FLOAT_EQ(riser.getParameter(DJRiser::kRiserTimeSinceEnd1), 1.0f);
}

TEST(DJRiserPatch, StopEndsTheRiseAndClearsTheTailsInTheNextBlock)
{
    RiserPatchRig rig;
    DJRiser& riser = *rig.riser;
    ASSERT_TRUE(riser.setData(DJRiser::kEffectDefaults, nullptr, 0));
    ASSERT_TRUE(riser.midi(note(0x90, 48)));
    rig.render(3.0);
    ASSERT_GT(rig.peaks.back(), 0.01f);
    EXPECT_TRUE(riser.setData(DJRiser::kStop, nullptr, 0));
    ulvo::RealtimeScope::Counts counts;
    rig.render(0.1, &counts);
    EXPECT_TRUE(counts.clean());
    EXPECT_EQ(rig.part<RiserSynth>(1)->state(), RiserSynth::kIdle);
    // Only the riser's click-free release remains, gone within a few blocks.
    EXPECT_LT(rig.peaks.back(), 1e-4f);
}

TEST(DJRiserPatch, NotesOfRisersTheLayoutLacksAreHarmless)
{
    RiserPatchRig rig;
    DJRiser& riser = *rig.riser;
    RiserSynth& synth = *rig.part<RiserSynth>(1);
    EXPECT_FALSE(riser.midi(note(0x90, 64))); // riser 5
    EXPECT_TRUE(riser.midi(note(0x90, 52))); // riser 2 of a one-riser layout
    EXPECT_TRUE(riser.midi(note(0x90, 62)));
    rig.render(0.05);
    EXPECT_EQ(synth.state(), RiserSynth::kIdle);
    EXPECT_FALSE(riser.padSounding(1, 0));
    EXPECT_FALSE(riser.padSounding(3, 2));
    EXPECT_LT(rig.peakBetween(0.0, 0.05), 1e-6f);
}

TEST(DJRiserPatch, FourRisersGetTheirOwnDropsAndPads)
{
    RiserPatchRig rig({ "RiserSynth", "RiserSynth", "RiserSynth", "RiserSynth", "Drop", "Drop", "Drop", "Drop",
        "VacuumDelay", "StereoReverb" });
    DJRiser& riser = *rig.riser;
    EXPECT_EQ(riser.riserSlot(1), nullptr); // one riser until data id 65
    ASSERT_TRUE(riser.setData(DJRiser::kFourRisers, nullptr, 0));
    EXPECT_EQ(riser.riserCount(), 4);
    for (int k = 0; k < DJRiser::kRisers; ++k) {
        EXPECT_EQ(riser.riserSlot(k), rig.part<RiserSynth>(1 + k)) << k;
        EXPECT_EQ(riser.dropSlot(k), rig.part<Drop>(5 + k)) << k;
    }
    EXPECT_EQ(riser.delay(), rig.part<VacuumDelay>(9));
    EXPECT_EQ(riser.reverb(), rig.part<StereoReverb>(10));
    riser.setParameter(DJRiser::kDirection1 + 2, 1.0f);
    EXPECT_FLOAT_EQ(rig.part<RiserSynth>(3)->getParameter(RiserSynth::kInverted), 1.0f);
    EXPECT_FLOAT_EQ(rig.part<RiserSynth>(1)->getParameter(RiserSynth::kInverted), 0.0f);
    ASSERT_TRUE(riser.midi(note(0x90, 52))); // riser 2, pad 1
    ulvo::RealtimeScope::Counts counts;
    rig.render(0.5, &counts);
    EXPECT_TRUE(counts.clean());
    EXPECT_EQ(rig.part<RiserSynth>(2)->state(), RiserSynth::kRising);
    EXPECT_EQ(rig.part<RiserSynth>(1)->state(), RiserSynth::kIdle);
    EXPECT_GT(rig.peakBetween(0.1, 0.5), 0.001f);
    EXPECT_FALSE(riser.midi(note(0x90, 64))); // still no fifth riser
}

#ifdef ULVO_RISER_NOISES_SCRIPT
TEST(DJRiserPatch, TheEffectDefaultsLoadTheFourteenPackedNoisesAndHandThemToTheRiser)
{
    // The recordings as the program packs them, served under "/vfs:/".
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QProcess script;
    script.start("sh", { testsupport::besideProgram(ULVO_RISER_NOISES_SCRIPT), dir.filePath("noises") });
    ASSERT_TRUE(script.waitForFinished(120000));
    ASSERT_EQ(script.exitCode(), 0) << script.readAllStandardError().constData();
    ASSERT_TRUE(QDir().mkpath(dir.filePath("content")));
    QString error;
    ASSERT_TRUE(
        ulvoVfsFormat::writePackage(dir.filePath("noises"), dir.filePath("content/RiserNoises.vfsb"), false, &error))
        << error.toStdString();
    const ulvo::refptr<ulvoVfs> vfs(new ulvoVfs);
    ASSERT_TRUE(vfs->watchPath(dir.filePath("content").toUtf8().constData()));
    const ulvoVfsFileEngineHandler handler(vfs);

    RiserPatchRig rig;
    DJRiser& riser = *rig.riser;
    RiserSynth& synth = *rig.part<RiserSynth>(1);
    EXPECT_EQ(synth.getNoiseSignal(1.0, 0.5f, 0), 0.0f); // no noise yet
    EXPECT_EQ(DJRiser::noisePath(0), "/vfs:/RiserNoises/Noise01.wav");
    EXPECT_EQ(DJRiser::noisePath(13), "/vfs:/RiserNoises/Noise14.wav");
    ASSERT_TRUE(riser.setData(DJRiser::kEffectDefaults, nullptr, 0));
    for (int n = 0; n < DJRiser::kNoises; ++n) {
        const Sample* noise = riser.noiseSample(n);
        ASSERT_NE(noise, nullptr) << n;
        EXPECT_EQ(noise->channels, 2) << n;
        EXPECT_EQ(noise->bits, 32) << n;
        EXPECT_EQ(noise->frames, 88200) << n;
    }
    float energy = 0.0f;
    for (int i = 0; i < 64; ++i) {
        const float left = synth.getNoiseSignal(1.0, 0.5f, 0);
        energy += left * left + std::pow(synth.getNoiseSignal(1.0, 0.5f, 1), 2.0f);
    }
    EXPECT_GT(energy, 0.0f);
    // A second call keeps the loaded recordings.
    const Sample* first = riser.noiseSample(0);
    ASSERT_TRUE(riser.setData(DJRiser::kEffectDefaults, nullptr, 0));
    EXPECT_EQ(riser.noiseSample(0), first);

    ASSERT_TRUE(riser.midi(note(0x90, 50)));
    ulvo::RealtimeScope::Counts counts;
    rig.render(1.0, &counts);
    EXPECT_TRUE(counts.clean());
    EXPECT_GT(rig.peakBetween(0.2, 1.0), 0.01f);
    EXPECT_EQ(rig.badValues, 0);
}
#endif

TEST(DJRiserPatch, APatchWithoutItsReverbLeavesTheOutputsAndTheStatusAlone)
{
    RiserPatchRig rig({ "RiserSynth", "Drop", "VacuumDelay" });
    DJRiser& riser = *rig.riser;
    ASSERT_TRUE(riser.midi(note(0x90, 48)));
    std::vector<float> left(kBlock, 0.25f), right(kBlock, -0.25f);
    float* buffers[2] = { left.data(), right.data() };
    long flags = qkDSP::kFlagOutputSilent;
    riser.render(nullptr, buffers, kBlock, flags, 0);
    EXPECT_EQ(flags, qkDSP::kFlagOutputSilent);
    EXPECT_TRUE(std::all_of(left.begin(), left.end(), [](float v) { return v == 0.25f; }));
    EXPECT_TRUE(std::all_of(right.begin(), right.end(), [](float v) { return v == -0.25f; }));
}

} // namespace
