// The test synth: its level and velocity peak, which messages start,
// release and kill, the render counter and its notice from idle (never from
// render), and nothing allocated, locked or logged in render and midi.
#include "keysynthsrig.h"

#include "ulvo/realtimescope.h"
#include "soundengine/parts/synths/testsynth.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{

using keysynths::peak;
using TestRig = keysynths::Rig<TestSynth>;

struct Notices : qkObserver {
    std::atomic<int> renderNotices { 0 };
    std::atomic<bool> offIdleThread { false };
    std::thread::id idleThread = std::this_thread::get_id();
    void notify(qkDSP*, int code, int index, float, const void*, int) override
    {
        if (code == kDataChanged && index == static_cast<int>(TestSynth::kRenderCount)) {
            renderNotices.fetch_add(1);
            if (std::this_thread::get_id() != idleThread)
                offIdleThread = true;
        }
    }
};

TestSynth::Voice* voiceOf(TestRig& rig, int note)
{
    for (ZqVoice* v = rig.part.voices(); v; v = v->nextOfUser)
        if (TestSynth::recordOf(v)->note == note)
            return TestSynth::recordOf(v);
    return nullptr;
}

int stateOf(TestRig& rig, int note)
{
    for (ZqVoice* v = rig.part.voices(); v; v = v->nextOfUser)
        if (TestSynth::recordOf(v)->note == note)
            return v->state;
    return -1;
}

TEST(TestSynth, VelocityAtFullGainAndHalfLevelPeaksAtTheWavesTop)
{
    TestRig rig;
    EXPECT_FLOAT_EQ(rig.part.getParameter(TestSynth::Level), 0.5f);
    EXPECT_FLOAT_EQ(rig.part.levelGain(), 1.0f);
    ASSERT_EQ(rig.noteOn(69, 127), 1);
    // 127² × 1e-4 = 1.6129, times the top of p - p³ (2 / 3√3 = 0.3849).
    EXPECT_NEAR(peak(rig.render(4410)), 0.6208, 0.6208 * 0.01);
    rig.part.setParameter(TestSynth::Level, 1.0f);
    EXPECT_FLOAT_EQ(rig.part.levelGain(), 4.0f);
    rig.part.setParameter(TestSynth::Level, std::nanf(""));
    EXPECT_FLOAT_EQ(rig.part.levelGain(), 4.0f) << "a NaN is refused";
    EXPECT_NEAR(peak(rig.render(4410)), 4.0 * 0.6208, 4.0 * 0.6208 * 0.01);
}

TEST(TestSynth, OnlyTheEnginesNoteOnStartsAndARawNoteOnReleases)
{
    TestRig rig;
    EXPECT_EQ(rig.send(0x90, 60, 100), 1);
    EXPECT_EQ(rig.part.numVoices(), 0) << "a raw 0x90 starts nothing";
    EXPECT_EQ(rig.send(0x91, 60, 100), 0) << "channel 2 is not taken";
    EXPECT_EQ(rig.send(0x30, 0, 0), 1);
    EXPECT_EQ(rig.send(0xE0, 0, 64), 0);
    ASSERT_EQ(rig.noteOn(60), 1);
    ASSERT_EQ(rig.noteOn(64), 1);
    ASSERT_EQ(rig.part.numVoices(), 2);
    EXPECT_EQ(rig.send(0x90, 60, 100), 1);
    EXPECT_EQ(voiceOf(rig, 60)->factor, TestSynth::kRelease);
    EXPECT_EQ(voiceOf(rig, 64)->factor, 1.0f);
    (void)rig.render(2048);
    EXPECT_EQ(rig.part.numVoices(), 1) << "the released note faded out and was freed";
    // A note-off of velocity 0x80 kills (state 0), a plain one releases (state 1).
    ASSERT_EQ(rig.noteOn(67), 1);
    EXPECT_EQ(rig.send(0x80, 67, 0x80), 1);
    EXPECT_EQ(stateOf(rig, 67), 0);
    EXPECT_EQ(rig.send(0x80, 64, 0), 1);
    EXPECT_EQ(stateOf(rig, 64), 1);
    (void)rig.render(2048);
    EXPECT_EQ(rig.part.numVoices(), 0);
}

TEST(TestSynth, AllNotesOffKillsLikeAllSoundOff)
{
    for (int controller : { 120, 123 }) {
        TestRig rig;
        for (int note : { 48, 52, 55 })
            ASSERT_EQ(rig.noteOn(note), 1);
        EXPECT_EQ(rig.send(0xB0, 7, 100), 1);
        EXPECT_EQ(rig.part.numVoices(), 3);
        EXPECT_EQ(rig.send(0xB0, controller, 0), 1);
        for (ZqVoice* v = rig.part.voices(); v; v = v->nextOfUser) {
            EXPECT_EQ(v->state, 0) << controller;
            EXPECT_EQ(TestSynth::recordOf(v)->factor, TestSynth::kRelease);
        }
        const std::vector<float> out = rig.render(2048);
        EXPECT_EQ(rig.part.numVoices(), 0) << controller;
        EXPECT_LT(std::fabs(out.back()), 1e-5f);
    }
}

TEST(TestSynth, CountsRendersAndAnnouncesThemFromIdleOnly)
{
    TestRig rig;
    auto* notices = new Notices; // the part owns its observer
    rig.part.setObserver(notices);
    long size = -1;
    const char* data = rig.part.getData(TestSynth::kRenderCount, size);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(size, 4);
    EXPECT_EQ(*reinterpret_cast<const std::int32_t*>(data), 0);
    EXPECT_EQ(rig.part.getData(qkFourCC("none"), size), nullptr);
    EXPECT_EQ(size, 0);
    // Three silent renders on an audio thread: the count grows, nobody hears of it there.
    std::thread audio([&] { (void)rig.render(3 * 256); });
    audio.join();
    EXPECT_EQ(notices->renderNotices.load(), 0);
    data = rig.part.getData(TestSynth::kRenderCount, size);
    EXPECT_EQ(*reinterpret_cast<const std::int32_t*>(data), 3);
    rig.part.idle();
    EXPECT_EQ(notices->renderNotices.load(), 1);
    rig.part.idle();
    EXPECT_EQ(notices->renderNotices.load(), 1) << "no render since the last idle";
    EXPECT_FALSE(notices->offIdleThread.load());
}

TEST(TestSynth, RenderAndMidiAllocateLockAndLogNothing)
{
    TestRig rig;
    (void)rig.render(256);
    std::vector<float> l(512), r(512);
    float* out[2] = { l.data(), r.data() };
    ulvo::RealtimeScope scope;
    for (int i = 0; i < 200; ++i) {
        (void)rig.noteOn(30 + i % 60, 1 + i % 127);
        long flags = 0;
        rig.part.render(out, out, 512, flags, 0);
        (void)rig.send(0x80, 30 + (i + 50) % 60, 0);
        (void)rig.send(0xB0, i % 7 == 0 ? 123 : 1, 0);
    }
    const ulvo::RealtimeScope::Counts counts = scope.counts();
    EXPECT_EQ(counts.allocations, 0);
    EXPECT_EQ(counts.lockWaits, 0);
    EXPECT_EQ(counts.logCalls, 0);
}

} // namespace
