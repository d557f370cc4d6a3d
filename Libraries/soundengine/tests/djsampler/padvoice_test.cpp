#include "soundengine/parts/dj/djstretcher.h"
#include "soundengine/parts/dj/djstretchervoice.h"

#include "padsupport.h"
#include "soundengine/framework/zqpartfactory.h"

#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace padvoicetest
{

constexpr int kPadRate = 44100;
constexpr int kPadBlock = 512;

// One pad over a generated mono sample, rendered block by block on this
// thread under a realtime scope; `left` and `right` collect the output.
struct PadRig {
    padtest::Rig rig;
    std::unique_ptr<DJStretcher> pad;
    std::vector<float> left, right;
    ulvo::RealtimeScope::Counts counts;

    explicit PadRig(const std::vector<float>& samples)
    {
        rig.info.setMaxFrames(kPadBlock);
        (void)rig.info.setTempo(120.0);
        pad = std::make_unique<DJStretcher>(rig.patch.get(), &rig.info);
        pad->reset(&rig.info);
        const QString path = rig.dir.filePath("pad.wav");
        EXPECT_TRUE(padtest::writeWav(path, samples, 1, kPadRate));
        const std::string file = path.toStdString();
        EXPECT_TRUE(pad->setData(DJStretcher::kContent, file.c_str(), static_cast<long>(file.size() + 1)));
        pad->idle();
        // Unsynced repitching at unit speed, no quantisation: starts and stops at once.
        set(DJStretcher::kTempoSync, 0.0f);
        set(DJStretcher::kMode, 1.0f);
        set(DJStretcher::kStopMode, 0.0f);
        set(DJStretcher::kLevel, 0.501187f);
    }
    void set(long index, float value) { pad->setParameter(index, value); }
    void midi(std::initializer_list<unsigned char> bytes)
    {
        unsigned char message[12] = {};
        std::copy(bytes.begin(), bytes.end(), message);
        (void)pad->midi(message);
    }
    // Renders `blocks` blocks; returns the peak of those blocks.
    float render(int blocks)
    {
        float peak = 0.0f;
        std::vector<float> l(kPadBlock), r(kPadBlock);
        left.reserve(left.size() + static_cast<std::size_t>(blocks * kPadBlock));
        right.reserve(right.size() + static_cast<std::size_t>(blocks * kPadBlock));
        ulvo::RealtimeScope scope;
        for (int b = 0; b < blocks; ++b) {
            std::fill(l.begin(), l.end(), 0.0f);
            std::fill(r.begin(), r.end(), 0.0f);
            float* channels[2] = { l.data(), r.data() };
            long flags = 0;
            pad->render(channels, channels, kPadBlock, flags, 0);
            rig.info.updateCurrentBeat(kPadBlock);
            for (int i = 0; i < kPadBlock; ++i)
                peak = std::max(
                    { peak, std::fabs(l[static_cast<std::size_t>(i)]), std::fabs(r[static_cast<std::size_t>(i)]) });
            left.insert(left.end(), l.begin(), l.end());
            right.insert(right.end(), r.begin(), r.end());
        }
        const auto c = scope.counts();
        counts.allocations += c.allocations;
        counts.frees += c.frees;
        counts.lockWaits += c.lockWaits;
        counts.logCalls += c.logCalls;
        return peak;
    }
};

std::vector<float> tone(int frames, double period, float amplitude = 0.5f)
{
    std::vector<float> out(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i)
        out[static_cast<std::size_t>(i)] = amplitude * static_cast<float>(std::sin(6.283185307 * i / period));
    return out;
}

std::vector<char> regionBlock(const double (&values)[4])
{
    std::vector<char> block(104, 0);
    const double all[] = { 1.0, values[0], values[1], values[2], values[3] };
    for (int i = 0; i < 5; ++i) {
        char bytes[8];
        std::memcpy(bytes, &all[i], 8);
        std::reverse(bytes, bytes + 8);
        std::memcpy(block.data() + 8 * i, bytes, 8);
    }
    return block;
}

// Largest difference between the output and itself `period` frames later, over [from, to).
float periodError(const std::vector<float>& x, std::size_t from, std::size_t to, std::size_t period)
{
    float error = 0.0f;
    for (std::size_t i = from; i + period < to; ++i)
        error = std::max(error, std::fabs(x[i] - x[i + period]));
    return error;
}

} // namespace padvoicetest

using namespace padvoicetest;

TEST(PadVoice, LivesInAPoolBlockAndGoesBackWhenItEnds)
{
    PadRig p(tone(kPadRate, 100.0));
    const ZqPartFactory& factory = ZqPartFactory::builtIn();
    const auto row = std::find_if(factory.rows().begin(), factory.rows().end(),
        [](const ZqPartFactory::Row& r) { return r.name == "DJStretcher"; });
    ASSERT_NE(row, factory.rows().end());
    EXPECT_EQ(row->voiceBytes, static_cast<int>(sizeof(DJStretcher::Voice)));
    EXPECT_LE(static_cast<int>(sizeof(DJStretcher::Voice)), p.rig.voices.blockBytes());

    p.set(DJStretcher::kPlay, 1.0f);
    EXPECT_GT(p.render(4), 0.05f);
    EXPECT_EQ(p.rig.voices.getCurrentPolyphony(), 1);
    EXPECT_EQ(p.pad->voiceState(), 4);
    p.set(DJStretcher::kPlay, 0.0f);
    p.render(20);
    EXPECT_EQ(p.pad->voiceState(), -1);
    EXPECT_EQ(p.rig.voices.getCurrentPolyphony(), 0);
    EXPECT_FALSE(p.pad->playing());
    EXPECT_FLOAT_EQ(p.pad->getParameter(DJStretcher::kRunning), 0.0f);

    // 'Zqzz', a kill-all (61) and a load give the block back at the next render.
    const std::string again = p.rig.dir.filePath("pad.wav").toStdString();
    for (const long id : { long(qkFourCC("Zqzz")), DJStretcher::kIdKillAll, long(DJStretcher::kContent) }) {
        p.set(DJStretcher::kPlay, 1.0f);
        p.render(2);
        EXPECT_EQ(p.rig.voices.getCurrentPolyphony(), 1) << id;
        (void)p.pad->setData(id, id == DJStretcher::kContent ? again.c_str() : nullptr,
            id == DJStretcher::kContent ? static_cast<long>(again.size() + 1) : 0);
        p.pad->idle();
        p.render(1);
        EXPECT_EQ(p.rig.voices.getCurrentPolyphony(), 0) << id;
        p.set(DJStretcher::kPlay, 0.0f);
        p.render(1);
    }
    EXPECT_TRUE(p.counts.clean());
}

TEST(PadVoice, AConstantSampleIsSilentOnceTheDcBlockerSettledInEveryFilterMode)
{
    const struct {
        float filterOn;
        float mode;
    } cases[] = { { 0.0f, 0.0f }, { 1.0f, 0.0f }, { 1.0f, 1.0f / 3.0f }, { 1.0f, 2.0f / 3.0f }, { 1.0f, 1.0f } };
    for (const auto& c : cases) {
        PadRig p(std::vector<float>(3 * kPadRate, 0.5f));
        p.set(DJStretcher::kLoopMode, 1.0f);
        p.set(DJStretcher::kFiltOn, c.filterOn);
        p.set(DJStretcher::kFiltMode, c.mode);
        p.set(DJStretcher::kCutoff, 0.5f);
        p.set(DJStretcher::kPlay, 1.0f);
        EXPECT_GT(p.render(8), 0.01f) << c.filterOn << " " << c.mode; // the step at the start passes
        p.render(300);
        EXPECT_LT(p.render(20), 1e-3f) << c.filterOn << " " << c.mode;
        EXPECT_TRUE(p.counts.clean());
    }
}

TEST(PadVoice, FilterModesPassAndStopAHighTone)
{
    // A tone of 11 kHz against a cutoff of about 2.8 kHz (0.625 on the knob).
    const auto level = [](float filterOn, float mode) {
        PadRig p(tone(2 * kPadRate, 4.0));
        p.set(DJStretcher::kLoopMode, 1.0f);
        p.set(DJStretcher::kFiltOn, filterOn);
        p.set(DJStretcher::kFiltMode, mode);
        p.set(DJStretcher::kCutoff, 0.625f);
        p.set(DJStretcher::kPlay, 1.0f);
        p.render(20);
        return p.render(20);
    };
    const float dry = level(0.0f, 0.0f);
    EXPECT_GT(dry, 0.1f);
    EXPECT_LT(level(1.0f, 0.0f), 0.2f * dry); // LP
    EXPECT_GT(level(1.0f, 2.0f / 3.0f), 0.5f * dry); // HP
}

TEST(PadVoice, ShortLoopsBecome44FramesAndFollowLiveUpdates)
{
    // Region: the first 1000 frames; loop 30 frames (3 %) at its end.
    PadRig p(tone(kPadRate, 37.0));
    p.set(DJStretcher::kLoopMode, 1.0f);
    const double fraction = 1000.0 / kPadRate;
    ASSERT_TRUE(p.pad->setData(DJStretcher::kViewData, regionBlock({ 0.0, fraction, 0.03, 1.0 }).data(), 104));
    p.set(DJStretcher::kPlay, 1.0f);
    p.render(8);
    EXPECT_LT(periodError(p.left, 1500, 4000, 44), 0.01f);
    EXPECT_GT(periodError(p.left, 1500, 4000, 37), 0.05f);
    // A loop of 10 % while playing: 100 frames from the next block on.
    ASSERT_TRUE(p.pad->setData(DJStretcher::kViewData, regionBlock({ 0.0, fraction, 0.1, 1.0 }).data(), 104));
    p.render(8);
    EXPECT_LT(periodError(p.left, 8 * kPadBlock + 600, 16 * kPadBlock, 100), 0.01f);
    EXPECT_GT(periodError(p.left, 8 * kPadBlock + 600, 16 * kPadBlock, 44), 0.05f);
    EXPECT_TRUE(p.pad->playing());
    EXPECT_TRUE(p.counts.clean());
}

TEST(PadVoice, UnitSpeedAndPitchCrossFadeToTheUnstretchedReaderOverATenthOfASecond)
{
    PadRig p(tone(2 * kPadRate, 100.0));
    p.set(DJStretcher::kMode, 0.0f); // Polyphonic: an engine besides the unstretched reader
    p.set(DJStretcher::kLoopMode, 1.0f);
    p.set(DJStretcher::kPlay, 1.0f);
    p.render(1);
    EXPECT_FLOAT_EQ(p.pad->voiceCrossfade(), 1.0f); // pitch 0, speed 1: unstretched from the first frame
    p.set(DJStretcher::kPitch, 0.75f);
    p.render(1);
    EXPECT_NEAR(p.pad->voiceCrossfade(), 1.0f - 512.0f / 4410.0f, 1e-3f);
    p.render(8);
    EXPECT_FLOAT_EQ(p.pad->voiceCrossfade(), 0.0f);
    p.set(DJStretcher::kPitch, 0.5f);
    p.render(4);
    EXPECT_NEAR(p.pad->voiceCrossfade(), 4.0f * 512.0f / 4410.0f, 1e-3f);
    EXPECT_TRUE(p.counts.clean());
}

TEST(PadVoice, KeyPanAltSendsSuccessiveStartsLeftThenRight)
{
    PadRig p(tone(kPadRate, 100.0));
    p.set(DJStretcher::kKeyPan, 11.0f / 12.0f);
    const auto sides = [&p]() {
        const std::size_t from = p.left.size();
        p.set(DJStretcher::kPlay, 1.0f);
        p.render(6);
        p.set(DJStretcher::kPlay, 0.0f);
        p.render(10);
        float l = 0.0f, r = 0.0f;
        for (std::size_t i = from; i < from + 6 * kPadBlock; ++i) {
            l = std::max(l, std::fabs(p.left[i]));
            r = std::max(r, std::fabs(p.right[i]));
        }
        return std::make_pair(l, r);
    };
    const auto first = sides();
    EXPECT_GT(first.first, 0.05f);
    EXPECT_LT(first.second, 1e-6f);
    const auto second = sides();
    EXPECT_LT(second.first, 1e-6f);
    EXPECT_GT(second.second, 0.05f);
}

TEST(PadVoice, LevelCurveAndAttackShapeTheOutput)
{
    PadRig p(tone(kPadRate, 100.0));
    // A curve of 0 silences the pad; the block reads back as written.
    const MultiPointCurve::Record silent[] = { { 1, 0.0f } };
    ASSERT_TRUE(p.pad->setData(DJStretcher::kLevelCurve, silent, sizeof silent));
    long length = 0;
    ASSERT_NE(p.pad->getData(DJStretcher::kLevelCurve, length), nullptr);
    EXPECT_EQ(length, 8);
    p.set(DJStretcher::kPlay, 1.0f);
    EXPECT_LT(p.render(8), 1e-6f);
    p.set(DJStretcher::kPlay, 0.0f);
    p.render(4);

    const MultiPointCurve::Record centre[] = { { 1, 0.5f } };
    ASSERT_TRUE(p.pad->setData(DJStretcher::kLevelCurve, centre, sizeof centre));
    p.set(DJStretcher::kAttack, 0.5f); // about a second
    p.set(DJStretcher::kPlay, 1.0f);
    const float early = p.render(2);
    p.render(60);
    const float late = p.render(20);
    EXPECT_LT(early, 0.2f * late);
}

TEST(PadVoice, SustainPedalHoldsAnAllNotesOffUntilItIsLifted)
{
    PadRig p(tone(2 * kPadRate, 100.0));
    p.set(DJStretcher::kLoopMode, 1.0f);
    p.set(DJStretcher::kPlay, 1.0f);
    p.render(2);
    p.midi({ 0xB0, 64, 127 });
    p.midi({ 0xB0, 123, 0 });
    p.render(2);
    EXPECT_TRUE(p.pad->sustainHeld());
    EXPECT_EQ(p.pad->voiceState(), 2);
    EXPECT_GT(p.render(40), 0.05f);
    p.midi({ 0xB0, 64, 63 });
    p.render(40);
    EXPECT_EQ(p.pad->voiceState(), -1);
    EXPECT_LT(p.render(2), 1e-6f);
    EXPECT_FALSE(p.pad->playing());

    // Without the pedal an all-notes-off releases; all-sound-off ends at once.
    for (const unsigned char controller : { 123, 120 }) {
        p.set(DJStretcher::kPlay, 1.0f);
        p.render(2);
        EXPECT_EQ(p.pad->voiceState(), 4);
        p.midi({ 0xB0, controller, 0 });
        p.render(1);
        EXPECT_NE(p.pad->voiceState(), 4) << int(controller);
        p.render(40);
        EXPECT_EQ(p.pad->voiceState(), -1) << int(controller);
    }
    EXPECT_TRUE(p.counts.clean());
}

TEST(PadVoice, RetuneReachesVoicesOfItsKeyOrKeyClass)
{
    PadRig p(tone(2 * kPadRate, 100.0));
    p.set(DJStretcher::kLoopMode, 1.0f);
    p.set(DJStretcher::kPlay, 1.0f);
    p.render(1);
    const auto retune = [&p](unsigned char key, float amount, unsigned char all, unsigned char keyClass) {
        unsigned char message[12] = { 0x20, key };
        std::memcpy(message + 4, &amount, 4);
        message[8] = all;
        message[9] = keyClass;
        EXPECT_TRUE(p.pad->midi(message));
        p.render(1);
        return p.pad->voiceRetune();
    };
    EXPECT_FLOAT_EQ(retune(60, 0.5f, 0, 0), 0.5f);
    EXPECT_FLOAT_EQ(retune(72, 0.25f, 0, 0), 0.5f); // another key
    EXPECT_FLOAT_EQ(retune(72, 0.25f, 0, 1), 0.75f); // the same key class
    EXPECT_FLOAT_EQ(retune(61, -1.0f, 1, 0), -0.25f); // every voice
}

TEST(PadVoice, TempoZeroFreezesWithinAHundredMillisecondsAndComesBack)
{
    PadRig p(tone(4 * kPadRate, 100.0));
    p.set(DJStretcher::kTempoSync, 1.0f);
    p.set(DJStretcher::kLoopMode, 1.0f);
    p.set(DJStretcher::kPlay, 1.0f);
    EXPECT_GT(p.render(20), 0.05f);

    (void)p.rig.info.setTempo(0.0);
    p.pad->resync(qkDSP::kResyncTempo, 0.0);
    EXPECT_TRUE(p.pad->freezing());
    EXPECT_DOUBLE_EQ(p.pad->speed(), 0.05);
    p.render(9); // 4608 frames: past 100 ms
    EXPECT_LT(p.render(4), 1e-6f);
    EXPECT_TRUE(p.pad->playing());

    // A start while frozen and stopped is ignored and the value kept.
    p.set(DJStretcher::kPlay, 0.0f);
    p.render(2);
    EXPECT_FALSE(p.pad->playing());
    p.set(DJStretcher::kPlay, 1.0f);
    p.render(2);
    EXPECT_FALSE(p.pad->playing());
    EXPECT_FLOAT_EQ(p.pad->getParameter(DJStretcher::kPlay), 0.0f);

    (void)p.rig.info.setTempo(120.0);
    p.pad->resync(qkDSP::kResyncTempo, 0.0);
    p.render(9);
    EXPECT_FALSE(p.pad->freezing());
    p.set(DJStretcher::kPlay, 1.0f);
    EXPECT_GT(p.render(8), 0.05f);
    EXPECT_TRUE(p.counts.clean());
}

TEST(PadVoice, HardResyncMovesTheVoiceOntoTheJumpedBeat)
{
    // Four beats at 120 BPM: 2 s.
    PadRig p(tone(2 * kPadRate, 100.0));
    p.set(DJStretcher::kTempoSync, 1.0f);
    p.set(DJStretcher::kLoopMode, 1.0f);
    p.set(DJStretcher::kBeatAlign, 1.0f); // Bar
    p.set(DJStretcher::kPlay, 1.0f);
    p.render(4);
    const double before = p.pad->voicePosition();
    EXPECT_NEAR(before, 4 * kPadBlock, 2.0);
    // The deck jumps 2.5 beats on: the voice follows at once.
    p.rig.info.setCurrentBeat(p.rig.info.getCurrentBeat() + 2.5);
    const double beats = p.rig.info.getCurrentBeat() - p.rig.info.getReferenceBeat();
    p.pad->resync(qkDSP::kResyncJump, 2.5);
    EXPECT_NEAR(p.pad->voicePosition(), std::fmod(beats, 4.0) * 22050.0, 4.0);
    p.render(1);
    EXPECT_NEAR(p.pad->voicePosition(), std::fmod(beats, 4.0) * 22050.0 + kPadBlock, 4.0);
    EXPECT_TRUE(p.counts.clean());
}

TEST(PadVoice, AVarispeedOneShotEndsTenMillisecondsAfterItsData)
{
    // Played once at unit speed the data ends at frame 21650, in block 42; its 441 frames of tail reach into block 43.
    PadRig p(tone(21650, 100.0));
    p.set(DJStretcher::kLoopMode, 0.0f);
    p.set(DJStretcher::kPlay, 1.0f);
    p.render(43);
    EXPECT_EQ(p.pad->voiceState(), 4);
    EXPECT_TRUE(p.pad->playing());
    p.render(1);
    EXPECT_EQ(p.pad->voiceState(), -1);
    EXPECT_FALSE(p.pad->playing());
    EXPECT_FLOAT_EQ(p.pad->getParameter(DJStretcher::kPlay), 0.0f);
    EXPECT_FLOAT_EQ(p.pad->getParameter(DJStretcher::kRunning), 0.0f);
    EXPECT_TRUE(p.counts.clean());
}

TEST(PadVoice, ABadValueInTheDataEndsTheVoiceSilentlyAndIsCounted)
{
    padtest::Rig rig;
    rig.info.setMaxFrames(kPadBlock);
    // A float WAV whose data turns to NaN after 2000 frames.
    const QString path = rig.dir.filePath("bad.wav");
    {
        std::vector<float> data = tone(kPadRate, 100.0);
        std::fill(data.begin() + 2000, data.end(), std::numeric_limits<float>::quiet_NaN());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const auto bytes = static_cast<std::uint32_t>(data.size() * 4);
        const auto u32 = [&file](std::uint32_t v) { file.write(reinterpret_cast<const char*>(&v), 4); };
        const auto u16 = [&file](std::uint16_t v) { file.write(reinterpret_cast<const char*>(&v), 2); };
        file.write("RIFF", 4);
        u32(36 + bytes);
        file.write("WAVEfmt ", 8);
        u32(16);
        u16(3);
        u16(1);
        u32(kPadRate);
        u32(kPadRate * 4);
        u16(4);
        u16(32);
        file.write("data", 4);
        u32(bytes);
        file.write(reinterpret_cast<const char*>(data.data()), static_cast<qint64>(bytes));
    }
    DJStretcher pad(rig.patch.get(), &rig.info);
    pad.reset(&rig.info);
    const std::string file = path.toStdString();
    if (!pad.setData(DJStretcher::kContent, file.c_str(), static_cast<long>(file.size() + 1)))
        GTEST_SKIP() << "the content cache reads no float WAV";
    pad.idle();
    pad.setParameter(DJStretcher::kTempoSync, 0.0f);
    pad.setParameter(DJStretcher::kMode, 1.0f);
    pad.setParameter(DJStretcher::kPlay, 1.0f);
    std::vector<float> left(kPadBlock), right(kPadBlock);
    float* channels[2] = { left.data(), right.data() };
    bool finite = true;
    ulvo::RealtimeScope::Counts counts;
    {
        ulvo::RealtimeScope scope;
        for (int b = 0; b < 10; ++b) {
            long flags = 0;
            pad.render(channels, channels, kPadBlock, flags, 0);
            for (int i = 0; i < kPadBlock; ++i)
                finite = finite && std::isfinite(left[static_cast<std::size_t>(i)])
                    && std::isfinite(right[static_cast<std::size_t>(i)]);
        }
        counts = scope.counts();
    }
    EXPECT_TRUE(finite);
    EXPECT_EQ(pad.renderFaults(), 1);
    EXPECT_FALSE(pad.playing());
    EXPECT_EQ(pad.voiceState(), -1);
    EXPECT_TRUE(counts.clean());
    pad.idle(); // logs the fault here, off the audio thread
}

TEST(PadVoice, FirstInItsPatchItStartsTheCarriedPairFromSilence)
{
    // Asked to clear, a pad writes over what the last block left, playing or not.
    PadRig p(tone(kPadRate, 100.0));
    std::vector<float> l(kPadBlock, 0.7f), r(kPadBlock, 0.7f);
    float* channels[2] = { l.data(), r.data() };
    const auto carried = [&] {
        long flags = qkDSP::kFlagInputsSilent | qkDSP::kFlagOutputSilent | qkDSP::kFlagClearOutputs;
        p.pad->render(channels, channels, kPadBlock, flags, 0);
        p.rig.info.updateCurrentBeat(kPadBlock);
        EXPECT_EQ(flags & qkDSP::kFlagClearOutputs, 0);
        return std::max(*std::max_element(l.begin(), l.end()), *std::max_element(r.begin(), r.end()));
    };
    EXPECT_EQ(carried(), 0.0f);
    p.set(DJStretcher::kPlay, 1.0f);
    float loudest = 0.0f;
    for (int b = 0; b < 40; ++b)
        loudest = std::max(loudest, carried());
    EXPECT_GT(loudest, 0.05f);
    EXPECT_LT(loudest, 1.0f);
}

// The pad's own output: 4 × Level² times the level curve's value squared. A
// fresh pad (Level 0.501187, the curve at its centre 0.5) gives a quarter,
// -12 dB; the clip deck's patch makes that up (its pads play at the level the
// deck shows, `ctest -L clipdeck`).
TEST(PadVoice, ThePadsLevelIsItsLevelGainTimesTheCurveSquared)
{
    struct Row {
        float level, curve, dB;
    };
    for (const Row& row : { Row { 0.501187f, 0.5f, -12.0f }, Row { 1.0f, 0.5f, 0.0f }, Row { 0.501187f, 1.0f, 0.0f },
             Row { 0.251189f, 0.5f, -24.0f }, Row { 1.0f, 1.0f, 12.04f } }) {
        PadRig p(tone(kPadRate, 100.0, 0.125f));
        const MultiPointCurve::Record curve[] = { { 1, row.curve } };
        ASSERT_TRUE(p.pad->setData(DJStretcher::kLevelCurve, curve, sizeof curve));
        p.set(DJStretcher::kLevel, row.level);
        p.set(DJStretcher::kPlay, 1.0f);
        p.render(20);
        const float peak = p.render(20);
        EXPECT_NEAR(20.0 * std::log10(peak / 0.125), row.dB, 0.2) << row.level << " " << row.curve;
    }
}
