// The pad's stretch engines: the grain engine's window placement, the kit's
// factors and corrections, the kit adapter's refusals and log texts, and a
// click loop at 100 BPM played at 120 BPM on the grid in every engine mode,
// rendered under the real-time scope.
#include "soundengine/parts/dj/djstretcher.h"
#include "soundengine/parts/dj/padgrainengine.h"
#include "soundengine/parts/dj/padkitengine.h"

#include "padsupport.h"
#include "soundengine/dsp/analysis/pitchanalysis.h"

#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

using padtest::Rig;

TEST(PadKitEngine, FactorsAndCorrections)
{
    // -24 semitones (ratio 0.25) at speed 2: the pitch factor is held at 0.2 × 2.
    EXPECT_FLOAT_EQ(PadKitEngine::pitchFactorFor(0.25f, 2.0), 0.4f);
    EXPECT_FLOAT_EQ(PadKitEngine::pitchFactorFor(0.5f, 2.0), 0.5f);
    EXPECT_FLOAT_EQ(PadKitEngine::pitchFactorFor(1.0f, 1.0), 1.0f);
    const struct {
        double error, gain, rate, scale;
    } rows[] = {
        { 100.0, 0.1, 44100.0, (0.1 * 100.0 + 441.0) / 441.0 }, // 1.0227
        { -100.0, 0.1, 44100.0, (441.0 - 10.0) / 441.0 },
        { 100.0, 0.02, 48000.0, (2.0 + 480.0) / 480.0 },
        { 1e6, 0.1, 44100.0, 2.0 }, // clamped
        { -1e6, 0.1, 44100.0, 0.5 },
    };
    for (const auto& r : rows)
        EXPECT_NEAR(PadKitEngine::correctionScale(r.error, r.gain, r.rate), r.scale, 1e-9) << r.error;
    EXPECT_NEAR(PadKitEngine::correctionScale(100.0, 0.1, 44100.0), 1.0227, 1e-4);
}

TEST(PadStretchKit, EnforcesItsContractAndKeepsItsTexts)
{
    PadStretchKit kit;
    const struct {
        int channels;
        float rate, factor;
        int error;
    } refusals[] = {
        { 2, 7999.0f, 0.1f, PadStretchKit::kBadRate },
        { 2, 384001.0f, 0.1f, PadStretchKit::kBadRate },
        { 2, std::nanf(""), 0.1f, PadStretchKit::kBadRate },
        { 0, 44100.0f, 0.1f, PadStretchKit::kBadChannels },
        { 49, 44100.0f, 0.1f, PadStretchKit::kBadChannels },
        { 2, 44100.0f, 0.0f, PadStretchKit::kBadFactor },
    };
    for (const auto& r : refusals) {
        EXPECT_EQ(kit.create(r.channels, r.rate, 1.0f, r.factor), r.error) << r.channels << " " << r.rate;
        EXPECT_FALSE(kit.ready());
    }
    ASSERT_EQ(kit.create(1, 44100.0f, 1.0f), 0);
    EXPECT_TRUE(kit.ready());
    EXPECT_EQ(kit.channels(), 1);
    EXPECT_EQ(kit.latency(), 0);
    EXPECT_EQ(kit.inputBufferSize(), kit.kit().maxFramesNeeded());
    EXPECT_EQ(kit.outputBufferSize(), 20580);
    const struct {
        float rate;
        int size;
    } sizes[] = { { 22050.0f, 10340 }, { 44100.0f, 20580 }, { 96000.0f, 41060 }, { 192000.0f, 82020 },
        { 384000.0f, 163940 } };
    for (const auto& s : sizes)
        EXPECT_EQ(PadStretchKit::outputBufferSizeFor(s.rate), s.size) << s.rate;

    using C = PadStretchKit::Condition;
    const struct {
        C condition;
        double a, b, c;
        const char* text;
    } texts[] = {
        { C::FactorError, 103, 0.5, 0.4, "DJStretcher::Elastique reports error! (103 0.5 0.4)" },
        { C::InputTooLarge, 5000, 0, 0, "DJStretcher::needed exceeds inputBufSize (5000)" },
        { C::FirstOutputTooLarge, 11000, 0, 0, "DJStretcher::pre process output frames exceed outputBufSize (11000)" },
        { C::OutputTooLarge, 11000, 10340, 0, "DJStretcher::output frames exceed outputBufSize (11000 10340)" },
        { C::InputGone, 3, 5000, 4096, "ElV3 3 5000 4096 input buffer somehow gone!" },
    };
    for (const auto& t : texts)
        EXPECT_EQ(PadStretchKit::text({ t.condition, { t.a, t.b, t.c } }), t.text);
    kit.report(C::InputTooLarge, 5000);
    std::vector<std::string> lines;
    EXPECT_GE(kit.drain([&lines](const std::string& line) { lines.push_back(line); }), 1u);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "DJStretcher::needed exceeds inputBufSize (5000)");
}

namespace
{

// A sample of `frames` frames of a 441 Hz tone with slices at `starts`.
struct GrainFixture {
    std::vector<float> data;
    std::vector<BeatAnalysis::Slice> slices;
    std::unique_ptr<PitchAnalysis> pitch;
    PadGrainEngine::Source source;

    // Slices every `sliceFrames` frames.
    GrainFixture(int frames, int sliceFrames)
        : data(static_cast<std::size_t>(frames))
    {
        std::vector<std::int32_t> starts;
        for (int s = 0; s < frames; s += sliceFrames)
            starts.push_back(s);
        for (int i = 0; i < frames; ++i)
            data[static_cast<std::size_t>(i)] = 0.5f * std::sin(6.2831853f * 441.0f * i / 44100.0f);
        pitch = std::make_unique<PitchAnalysis>(data.data(), frames, 44100.0f);
        for (const std::int32_t s : starts) {
            BeatAnalysis::Slice slice;
            slice.startFrame = s;
            slices.push_back(slice);
        }
        source.floatData = data.data();
        source.channels = 1;
        source.frames = frames;
        source.sampleRate = 44100.0f;
        source.slices = slices.data();
        source.sliceCount = static_cast<int>(slices.size());
        source.pitch = pitch.get();
    }
};

} // namespace

TEST(PadGrainEngine, PolyphonicWindowsFollowTheSlices)
{
    // A 2000-frame slice with Keep Transients 0.75 limits a 40 ms window to
    // a quarter of the slice (before it is rounded up to whole periods); a
    // very short slice still gets 1 ms.
    const struct {
        int sliceFrames;
        double lowest, longest;
    } rows[] = {
        // 500 frames, then a whole number of the tone's 100-frame periods above it.
        { 2000, 1.0, 600.5 },
        { 20, 44.0, 44.2 },
    };
    for (const auto& r : rows) {
        GrainFixture f(44100, r.sliceFrames);
        PadGrainEngine engine;
        PadGrainEngine::Settings settings;
        settings.invWindow = 1.0f / (0.04f * 44100.0f);
        settings.keepTransients = 0.75f;
        settings.transients = 0.0f;
        settings.speed = 0.8f;
        engine.start(f.source, PadGrainEngine::kPolyphonic, 2100.0, 44100.0, 44100.0, 1.0f, settings);
        ASSERT_EQ(engine.mode(), PadGrainEngine::kPolyphonic);
        std::vector<float> out(64);
        double longest = 0.0, lowest = 1e9;
        for (int block = 0; block < 120; ++block) {
            ASSERT_TRUE(engine.render(out.data(), out.data(), 64, 1.0f, 1.0f, 1.0f, 0.8, settings));
            // After the start's first half window (882 frames).
            if (block > 20) {
                longest = std::max(longest, engine.lastWindowFrames());
                lowest = std::min(lowest, engine.lastWindowFrames());
            }
        }
        EXPECT_LE(longest, r.longest) << r.sliceFrames;
        EXPECT_GE(lowest, r.lowest) << r.sliceFrames;
    }
}

TEST(PadGrainEngine, OneShotEndsOnItsLastWindowAndModesFallBack)
{
    GrainFixture f(22050, 11025);
    PadGrainEngine engine;
    PadGrainEngine::Settings settings;
    settings.invWindow = 1.0f / (0.02f * 44100.0f);
    settings.oneShot = true;
    settings.speed = 0.5f;
    engine.start(f.source, PadGrainEngine::kPolyphonic, 0.0, 22050.0, 0.0, 1.0f, settings);
    std::vector<float> out(256);
    long countdown = PadGrainEngine::kNoStop;
    int blocks = 0;
    for (; blocks < 1000 && countdown == PadGrainEngine::kNoStop; ++blocks) {
        (void)engine.render(out.data(), out.data(), 256, 1.0f, 1.0f, 1.0f, 0.5, settings);
        countdown = engine.takeStopCountdown();
    }
    ASSERT_NE(countdown, PadGrainEngine::kNoStop);
    EXPECT_GT(countdown, 0);
    EXPECT_LE(countdown, 22050);
    // The last window ends on the end: its step is one over the frames left.
    EXPECT_NEAR(engine.stretcher().halfWindowStep, 1.0 / countdown, 1.0 / countdown * 0.01 + 1e-6);

    // Without analyses the pitch-synchronous and slice modes play Cyclic.
    PadGrainEngine::Source bare = f.source;
    bare.pitch = nullptr;
    for (const int mode : { 0, 1, 2 }) {
        engine.start(bare, mode, 0.0, 22050.0, 22050.0, 1.0f, settings);
        EXPECT_EQ(engine.mode(), PadGrainEngine::kCyclic) << mode;
        EXPECT_FLOAT_EQ(engine.outputGain(), 0.7f);
    }
    bare = f.source;
    bare.sliceCount = 0;
    engine.start(bare, 0, 0.0, 22050.0, 22050.0, 1.0f, settings);
    EXPECT_EQ(engine.mode(), PadGrainEngine::kCyclic);
    engine.start(bare, 1, 0.0, 22050.0, 22050.0, 1.0f, settings);
    EXPECT_EQ(engine.mode(), PadGrainEngine::kMonophonic);
}

TEST(PadGrainEngine, CyclicRandomVariesTheWindowWithinItsRange)
{
    GrainFixture f(44100, 44100);
    const float fixed = 0.02f * 44100.0f;
    for (const float random : { 0.0f, 1.0f }) {
        PadGrainEngine engine;
        PadGrainEngine::Settings settings;
        settings.invWindow = 1.0f / fixed;
        settings.randomAmount = 0.3465736f * random * random;
        engine.start(f.source, PadGrainEngine::kCyclic, 0.0, 44100.0, 44100.0, 1.0f, settings);
        std::vector<float> out(128);
        double lowest = 1e9, highest = 0.0;
        for (int block = 0; block < 300; ++block) {
            ASSERT_TRUE(engine.render(out.data(), out.data(), 128, 1.0f, 1.0f, 1.0f, 1.0, settings));
            if (block > 0) {
                lowest = std::min(lowest, engine.lastWindowFrames());
                highest = std::max(highest, engine.lastWindowFrames());
            }
        }
        if (random == 0.0f) {
            EXPECT_NEAR(lowest, fixed, 0.5);
            EXPECT_NEAR(highest, fixed, 0.5);
        } else {
            EXPECT_GE(lowest, fixed * std::exp(-0.3466) - 0.5);
            EXPECT_LE(highest, fixed * std::exp(0.3466) + 0.5);
            EXPECT_GT(highest - lowest, fixed * 0.2);
        }
    }
}

namespace
{

// The onsets of a rendered click track: the first frame of each run above
// 0.08 after 10 ms of quiet (0 dB on the level, the curve's centre and the
// pan's half leave 0.2 of the click, less the mode's output gain).
std::vector<long> onsetsOf(const std::vector<float>& out)
{
    std::vector<long> onsets;
    long quiet = 1000;
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (std::fabs(out[i]) > 0.08f && quiet > 441)
            onsets.push_back(static_cast<long>(i));
        quiet = std::fabs(out[i]) > 0.08f ? 0 : quiet + 1;
    }
    return onsets;
}

} // namespace

TEST(DJStretcher, ClickLoopLandsOnTheGridInEveryEngine)
{
    // A two-bar 100 BPM click loop loaded fresh, played at 120 BPM (speed
    // 1.2, pitch kept) for eight bars: every onset within 10 ms of the grid.
    const struct {
        const char* name;
        float userMode;
        float mode; // -1: as the user mode sets it
        DJStretcher::Engine engine;
    } rows[] = {
        { "Drum/Perc", 2.0f / 3.0f, -1.0f, DJStretcher::Engine::Grain },
        { "Cyclic", 2.0f / 3.0f, 0.75f, DJStretcher::Engine::Grain },
        { "Solo/Vocals", 1.0f, -1.0f, DJStretcher::Engine::Grain },
        { "Vocoder", 2.0f / 3.0f, 0.5f, DJStretcher::Engine::Grain },
        { "ElastiquePro", 1.0f / 3.0f, -1.0f, DJStretcher::Engine::Kit },
        { "Repitch", 0.0f, -1.0f, DJStretcher::Engine::Repitch },
    };
    const bool hooks
        = ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook | ulvo::RealtimeScope::LockHook);
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        Rig rig;
        rig.info.setTempo(120.0);
        ASSERT_TRUE(padtest::writeWav(rig.dir.filePath("loop.wav"), padtest::clickLoop(100.0, 8, 44100), 1, 44100));
        DJStretcher pad(rig.patch.get(), &rig.info);
        pad.reset(&rig.info);
        pad.setParameter(DJStretcher::kUserMode, r.userMode);
        if (r.mode >= 0.0f)
            pad.setParameter(DJStretcher::kMode, r.mode);
        const std::string path = rig.file("loop.wav");
        ASSERT_TRUE(pad.setData(DJStretcher::kIdLoadFromFile, path.c_str(), static_cast<long>(path.size() + 1)));
        pad.idle(); // finishes the load and builds the kit instance off the audio thread
        EXPECT_EQ(pad.kitReady(), r.engine == DJStretcher::Engine::Kit);
        pad.setParameter(DJStretcher::kTempo, 0.1f);
        pad.setParameter(DJStretcher::kLoopMode, 1.0f);
        pad.setParameter(DJStretcher::kLevel, 0.501187f);
        pad.setParameter(DJStretcher::kPlay, 1.0f);
        std::vector<float> left(512), right(512), out;
        out.reserve(8 * 4 * 22050 + 512);
        ulvo::RealtimeScope::Counts counts;
        std::thread audio([&] {
            ulvo::RealtimeScope scope;
            for (int block = 0; block < 8 * 4 * 22050 / 512; ++block) {
                std::fill(left.begin(), left.end(), 0.0f);
                std::fill(right.begin(), right.end(), 0.0f);
                float* channels[2] = { left.data(), right.data() };
                long flags = 0;
                pad.render(channels, channels, 512, flags, 0);
                rig.info.updateCurrentBeat(512);
                out.insert(out.end(), left.begin(), left.end());
            }
            counts = scope.counts();
        });
        audio.join();
        EXPECT_EQ(pad.voiceEngine(), r.engine);
        EXPECT_TRUE(pad.playing());
        EXPECT_NEAR(pad.speed(), 1.2, 1e-6);
        EXPECT_EQ(pad.renderFaults(), 0);
        if (hooks) {
            EXPECT_EQ(counts.allocations, 0);
            EXPECT_EQ(counts.frees, 0);
            EXPECT_EQ(counts.lockWaits, 0);
            EXPECT_EQ(counts.logCalls, 0);
        }
        const std::vector<long> onsets = onsetsOf(out);
        EXPECT_GE(onsets.size(), 30u);
        for (long onset : onsets) {
            const double beats = onset / 22050.0;
            const double off = std::fabs(beats - std::round(beats)) * 22050.0;
            EXPECT_LT(off, 441.0) << "onset at frame " << onset;
        }
        EXPECT_EQ(pad.stretchKit().reports(), 0u);
    }
}

TEST(PadKitEngine, ARepositionNudgesSmallErrorsAndJumpsLargeOnes)
{
    // A two-second looped tone, four beats at 120 BPM, played at speed 1.
    const int frames = 88200;
    std::vector<float> data(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i)
        data[static_cast<std::size_t>(i)] = 0.3f * std::sin(6.2831853f * 220.0f * i / 44100.0f);
    PadStretchKit kit;
    ASSERT_EQ(kit.create(1, 44100.0f, 1.0f), 0);
    PadKitEngine::Source source;
    source.floatData = data.data();
    source.channels = 1;
    source.frames = frames;
    source.sampleRate = 44100.0f;
    PadKitEngine::Timing timing;
    timing.speed = 1.0;
    timing.beatsPerFrame = 2.0 / 44100.0;
    timing.loopBeats = 4.0;
    const struct {
        const char* name;
        double aheadFrames;
        bool jumps;
    } rows[] = { { "half a beat ahead", 11025.0, true }, { "10 ms ahead", 441.0, false } };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        PadKitEngine engine;
        engine.start(&kit, source, 0.0, frames, frames, 0.0, 1.0 / 44100.0);
        std::vector<float> left(512), right(512);
        long rendered = 0;
        for (int block = 0; block < 30; ++block, rendered += 512)
            ASSERT_TRUE(engine.render(left.data(), right.data(), 512, 1.0f, timing));
        const double beat = (rendered + r.aheadFrames) * timing.beatsPerFrame;
        engine.moveTo(engine.position(), beat);
        double highest = 1.0;
        for (int block = 0; block < 8; ++block) {
            ASSERT_TRUE(engine.render(left.data(), right.data(), 512, 1.0f, timing));
            highest = std::max(highest, engine.lastCorrectionScale());
        }
        EXPECT_EQ(engine.jumps(), r.jumps ? 1 : 0);
        if (r.jumps) {
            EXPECT_DOUBLE_EQ(highest, 1.0);
        } else {
            // Sped up for a block: (0.1 × 441 + 441) / 441.
            EXPECT_NEAR(highest, 1.1, 0.01);
        }
    }
    EXPECT_EQ(kit.reports(), 0u);
}

namespace
{

// Renders `blocks` blocks of 512 frames of a pad; the peak of the left output.
float renderPad(DJStretcher& pad, qkStreamInfo& info, int blocks)
{
    std::vector<float> left(512), right(512);
    float peak = 0.0f;
    for (int block = 0; block < blocks; ++block) {
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        float* channels[2] = { left.data(), right.data() };
        long flags = 0;
        pad.render(channels, channels, 512, flags, 0);
        info.updateCurrentBeat(512);
        for (const float x : left)
            peak = std::max(peak, std::fabs(x));
    }
    return peak;
}

} // namespace

TEST(DJStretcher, KitInstanceFollowsThePitchAndAFailedOneStartsNothing)
{
    Rig rig;
    rig.info.setTempo(120.0);
    ASSERT_TRUE(padtest::writeWav(rig.dir.filePath("loop.wav"), padtest::clickLoop(100.0, 8, 44100), 2, 44100));
    const std::string path = rig.file("loop.wav");
    {
        DJStretcher pad(rig.patch.get(), &rig.info);
        pad.reset(&rig.info);
        pad.setParameter(DJStretcher::kUserMode, 1.0f / 3.0f);
        ASSERT_TRUE(pad.setData(DJStretcher::kIdLoadFromFile, path.c_str(), static_cast<long>(path.size() + 1)));
        pad.idle();
        ASSERT_TRUE(pad.kitReady());
        EXPECT_EQ(pad.stretchKit().channels(), 2);
        EXPECT_FLOAT_EQ(pad.stretchKit().initialPitch(), 1.0f);
        pad.setParameter(DJStretcher::kPlay, 1.0f);
        EXPECT_GT(renderPad(pad, rig.info, 40), 0.05f);
        EXPECT_EQ(pad.voiceEngine(), DJStretcher::Engine::Kit);
        // +6 semitones: idle builds an instance for it; the voice carries on there.
        pad.setParameter(DJStretcher::kPitch, 0.75f);
        pad.idle();
        EXPECT_NEAR(pad.stretchKit().initialPitch(), std::exp(6.0f * 0.057762265f), 1e-4);
        EXPECT_TRUE(pad.playing());
        EXPECT_GT(renderPad(pad, rig.info, 40), 0.05f);
        EXPECT_EQ(pad.voiceEngine(), DJStretcher::Engine::Kit);
        EXPECT_TRUE(pad.playing());
        // Leaving the kit's mode drops the instance.
        pad.setParameter(DJStretcher::kUserMode, 0.0f);
        pad.idle();
        EXPECT_FALSE(pad.kitReady());
    }
    // At 7 kHz the adapter refuses the instance: starts in the kit's mode do nothing.
    qkStreamInfo slow;
    slow.setSampleRate(7000.0f);
    slow.setTempo(120.0);
    DJStretcher pad(rig.patch.get(), &slow);
    pad.reset(&slow);
    pad.setParameter(DJStretcher::kUserMode, 1.0f / 3.0f);
    ASSERT_TRUE(pad.setData(DJStretcher::kIdLoadFromFile, path.c_str(), static_cast<long>(path.size() + 1)));
    pad.idle();
    EXPECT_FALSE(pad.kitReady());
    pad.setParameter(DJStretcher::kPlay, 1.0f);
    EXPECT_EQ(renderPad(pad, slow, 10), 0.0f);
    EXPECT_FALSE(pad.playing());
}

TEST(DJStretcher, AStartBeforeTheKitIsBuiltWaitsForItAndAStopCancelsIt)
{
    // The clip is taken up outside the kit's mode; the mode is switched on
    // and the pad pressed before idle has built the kit: the start waits
    // (no repitched voice meanwhile) and plays on the kit once it is built,
    // unless a stop came first. The blocks render under the real-time scope.
    Rig rig;
    rig.info.setTempo(120.0);
    ASSERT_TRUE(padtest::writeWav(rig.dir.filePath("loop.wav"), padtest::clickLoop(100.0, 8, 44100), 2, 44100));
    const std::string path = rig.file("loop.wav");
    const bool hooks
        = ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook | ulvo::RealtimeScope::LockHook);
    for (const bool stopped : { false, true }) {
        SCOPED_TRACE(stopped ? "stopped before the kit" : "left pressed");
        DJStretcher pad(rig.patch.get(), &rig.info);
        pad.reset(&rig.info);
        pad.setParameter(DJStretcher::kUserMode, 0.0f);
        ASSERT_TRUE(pad.setData(DJStretcher::kIdLoadFromFile, path.c_str(), static_cast<long>(path.size() + 1)));
        pad.idle();
        pad.setParameter(DJStretcher::kUserMode, 1.0f / 3.0f);
        ASSERT_FALSE(pad.kitReady());
        pad.setParameter(DJStretcher::kPlay, 1.0f);
        std::vector<float> left(512), right(512);
        const auto blocks = [&](int count, ulvo::RealtimeScope::Counts& counts) {
            float peak = 0.0f;
            std::thread audio([&] {
                const ulvo::RealtimeScope scope;
                for (int block = 0; block < count; ++block) {
                    std::fill(left.begin(), left.end(), 0.0f);
                    std::fill(right.begin(), right.end(), 0.0f);
                    float* channels[2] = { left.data(), right.data() };
                    long flags = 0;
                    pad.render(channels, channels, 512, flags, 0);
                    rig.info.updateCurrentBeat(512);
                    for (const float x : left)
                        peak = std::max(peak, std::fabs(x));
                }
                counts = scope.counts();
            });
            audio.join();
            return peak;
        };
        ulvo::RealtimeScope::Counts counts;
        EXPECT_EQ(blocks(4, counts), 0.0f) << "no voice before the kit";
        EXPECT_FALSE(pad.playing());
        if (stopped)
            pad.setParameter(DJStretcher::kPlay, 0.0f);
        pad.idle();
        ASSERT_TRUE(pad.kitReady());
        ulvo::RealtimeScope::Counts after;
        const float peak = blocks(40, after);
        EXPECT_EQ(pad.playing(), !stopped);
        if (stopped) {
            EXPECT_EQ(peak, 0.0f);
        } else {
            EXPECT_GT(peak, 0.05f);
            EXPECT_EQ(pad.voiceEngine(), DJStretcher::Engine::Kit);
        }
        if (hooks) {
            EXPECT_EQ(counts.allocations + after.allocations, 0);
            EXPECT_EQ(counts.lockWaits + after.lockWaits, 0);
        }
    }
}

TEST(PadKitEngine, AOneShotPlaysToItsLastFrameAndEnds)
{
    // Quiet for a second, then a loud burst in the last 20 ms.
    const int frames = 44100;
    std::vector<float> data(static_cast<std::size_t>(frames), 0.0f);
    for (int i = frames - 882; i < frames; ++i)
        data[static_cast<std::size_t>(i)] = 0.8f * std::sin(6.2831853f * 1000.0f * i / 44100.0f);
    PadStretchKit kit;
    ASSERT_EQ(kit.create(1, 44100.0f, 1.0f), 0);
    PadKitEngine::Source source;
    source.floatData = data.data();
    source.frames = frames;
    PadKitEngine engine;
    engine.start(&kit, source, 0.0, frames, 0.0, 0.0, 1.0 / 44100.0);
    PadKitEngine::Timing timing;
    timing.speed = 1.25;
    std::vector<float> left(512), right(512), out;
    bool more = true;
    for (int block = 0; block < 400 && more; ++block) {
        more = engine.render(left.data(), right.data(), 512, 1.0f, timing);
        out.insert(out.end(), left.begin(), left.end());
    }
    EXPECT_FALSE(more);
    float burst = 0.0f;
    for (const float x : out)
        burst = std::max(burst, std::fabs(x));
    EXPECT_GT(burst, 0.4f);
    // At 1.25 the second plays in 0.8 s; the end comes soon after.
    EXPECT_LT(out.size(), static_cast<std::size_t>(0.8 * 44100 + 3 * 4096 + 512));
}

TEST(PadKitEngine, TwoOctavesDownAtTwiceTheSpeedSendsTheFloorAndAllocatesNothing)
{
    // -24 semitones (0.25) at speed 2: the kit gets a pitch factor of 0.4.
    const int frames = 88200;
    std::vector<float> data(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i)
        data[static_cast<std::size_t>(i)] = 0.3f * std::sin(6.2831853f * 440.0f * i / 44100.0f);
    PadStretchKit kit;
    ASSERT_EQ(kit.create(1, 44100.0f, 0.25f), 0);
    PadKitEngine::Source source;
    source.floatData = data.data();
    source.frames = frames;
    PadKitEngine engine;
    engine.start(&kit, source, 0.0, frames, frames, 0.0, 1.0 / 44100.0);
    PadKitEngine::Timing timing;
    timing.speed = 2.0;
    timing.beatsPerFrame = 2.0 / 44100.0;
    timing.loopBeats = 4.0;
    std::vector<float> left(512), right(512);
    for (int block = 0; block < 20; ++block)
        ASSERT_TRUE(engine.render(left.data(), right.data(), 512, 0.25f, timing));
    EXPECT_FLOAT_EQ(engine.lastPitchFactor(), 0.4f);
    ulvo::RealtimeScope::Counts counts;
    {
        ulvo::RealtimeScope scope;
        for (int block = 0; block < 100; ++block) {
            // A jump and a nudge on the way.
            if (block == 30)
                engine.moveTo(engine.position(), 1.0);
            if (block == 60)
                engine.moveTo(engine.position(), (80 * 512 + 300) * timing.beatsPerFrame);
            (void)engine.render(left.data(), right.data(), 512, 0.25f, timing);
        }
        counts = scope.counts();
    }
    if (ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook)) {
        EXPECT_EQ(counts.allocations, 0);
        EXPECT_EQ(counts.frees, 0);
    }
    EXPECT_EQ(kit.reports(), 0u);
}

TEST(PadGrainEngine, ABadRateEndsTheEngineSilentlyAndIsReportedOnce)
{
    GrainFixture f(44100, 44100);
    PadGrainEngine engine;
    PadGrainEngine::Settings settings;
    engine.start(f.source, PadGrainEngine::kCyclic, 0.0, 44100.0, 44100.0, 1.0f, settings);
    std::vector<float> out(256, 1.0f);
    EXPECT_FALSE(engine.render(out.data(), out.data(), 256, std::nanf(""), 1.0f, 1.0f, 1.0, settings));
    for (const float x : out)
        EXPECT_EQ(x, 0.0f);
    EXPECT_TRUE(engine.finished());
    EXPECT_TRUE(engine.takeBadValue());
    EXPECT_FALSE(engine.takeBadValue());
}
