// Every mixer block through the same runner: the same output for any block
// split, finite output for wild settings at both rates, nothing allocated,
// locked or logged on the audio side, and settings from another thread.
#include "dsptest.h"

#include "playback/djfx/blockrunner.h"
#include "playback/djfx/dualfilter.h"
#include "playback/djfx/equalizers.h"
#include "playback/mixer/fadercurves.h"

#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{

using namespace dsptest;

struct Change {
    std::size_t at; // frame, a multiple of every split
    const char* name;
    float value;
};

// Settings of each block that keep a glide, a cross-fade or a tail running.
std::vector<Change> changesFor(const std::string& block)
{
    if (block == "djfx.ChannelFader")
        return { { 0, "faderPosition", 0.7f }, { 7168, "curvePosition", 0.9f }, { 7168, "faderPosition", 0.3f } };
    if (block == "djfx.Crossfader")
        return { { 0, "faderPosition", 0.8f }, { 7168, "curve", 0.4f } };
    if (block == "djfx.Trim")
        return { { 0, "index", 100 }, { 7168, "index", 20 } };
    if (block == "djfx.DualFilter")
        return { { 0, "resonance", 0.6f }, { 0, "freq", 0.3f }, { 7168, "freq", 0.8f }, { 14336, "freq", 1.0f } };
    if (block == "djfx.Eq")
        return { { 0, "lowGain", 0.0f }, { 0, "midGain", 1.0f }, { 7168, "highGain", 0.9f }, { 7168, "midFreq", 1 } };
    if (block == "djfx.EqISO")
        return { { 0, "lowGain", 0.2f }, { 0, "midGain", 0.5f }, { 0, "highGain", 0.9f },
            { 7168, "lowCrossoverFreq", 0.7f } };
    if (block == "djfx.Delay")
        return { { 0, "rate", 0.25f }, { 7168, "rate", 0.5f }, { 7168, "mix", 0.5f } };
    if (block == "djfx.ReverbinGate")
        return { { 0, "mix", 0.8f }, { 0, "decay", 1.0f }, { 7168, "decay", 0.2f } };
    return {};
}

Stereo renderBlock(
    const std::string& name, const Stereo& in, std::size_t split, float rate, const std::vector<Change>& changes)
{
    auto runner = djfx::makeBlockRunner(name);
    runner->prepare(rate, 1024);
    Stereo out(in.frames());
    std::size_t next = 0;
    for (std::size_t at = 0; at < in.frames(); at += split) {
        while (next < changes.size() && changes[next].at <= at) {
            EXPECT_TRUE(runner->set(changes[next].name, changes[next].value)) << name << " " << changes[next].name;
            ++next;
        }
        const std::size_t n = std::min(split, in.frames() - at);
        float* i[2] = { const_cast<float*>(in.left.data() + at), const_cast<float*>(in.right.data() + at) };
        float* o[2] = { out.left.data() + at, out.right.data() + at };
        runner->process(i, o, n);
    }
    return out;
}

TEST(MixerBlocks, AnySplitGivesTheSameOutput)
{
    const Stereo in = noise(3 * 7168, 11);
    for (const std::string& name : djfx::blockNames()) {
        SCOPED_TRACE(name);
        const Stereo reference = renderBlock(name, in, 1024, 44100, changesFor(name));
        EXPECT_NE(firstNonZero(reference), -1);
        for (const std::size_t split : { 1u, 7u, 64u, 512u })
            EXPECT_TRUE(renderBlock(name, in, split, 44100, changesFor(name)) == reference) << split;
    }
}

TEST(MixerBlocks, WildSettingsGiveFiniteOutputAtBothRates)
{
    const float values[] = { std::nanf(""), -1.0f, 2.0f, 0.0f, 1.0f, 0.5f, 1e9f, -1e9f };
    for (const float rate : { 44100.0f, 48000.0f }) {
        for (const std::string& name : djfx::blockNames()) {
            SCOPED_TRACE(testing::Message() << name << " at " << rate);
            auto runner = djfx::makeBlockRunner(name);
            runner->prepare(rate, 1024);
            runner->setTempo(0.0f);
            const Stereo in = noise(1024, 12, 1.0f);
            Stereo out(1024);
            float* i[2] = { const_cast<float*>(in.left.data()), const_cast<float*>(in.right.data()) };
            float* o[2] = { out.left.data(), out.right.data() };
            for (const std::string& setting : runner->settings()) {
                for (const float value : values) {
                    const bool taken = runner->set(setting, value);
                    EXPECT_EQ(taken, !std::isnan(value)) << setting;
                    for (int b = 0; b < 4; ++b) {
                        runner->process(i, o, 1024);
                        ASSERT_TRUE(allFinite(out)) << setting << "=" << value;
                    }
                }
            }
            EXPECT_FALSE(runner->set("noSuchSetting", 0.5f));
        }
    }
    EXPECT_EQ(djfx::makeBlockRunner("djfx.Nothing"), nullptr);
}

TEST(MixerBlocks, ProcessAndResetAllocateLockAndLogNothing)
{
    if (!ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook | ulvo::RealtimeScope::LockHook))
        GTEST_SKIP() << "this build counts no allocations or locks";
    const Stereo in = noise(1024, 13);
    for (const std::string& name : djfx::blockNames()) {
        SCOPED_TRACE(name);
        auto runner = djfx::makeBlockRunner(name);
        runner->prepare(48000.0f, 1024);
        for (const Change& change : changesFor(name))
            ASSERT_TRUE(runner->set(change.name, change.value));
        Stereo out(1024);
        float* i[2] = { const_cast<float*>(in.left.data()), const_cast<float*>(in.right.data()) };
        float* o[2] = { out.left.data(), out.right.data() };
        ulvo::RealtimeScope::Counts counts;
        {
            ulvo::RealtimeScope scope;
            for (int b = 0; b < 50; ++b)
                runner->process(i, o, b % 2 ? 1024 : 77);
            runner->reset();
            runner->process(i, o, 1024);
            counts = scope.counts();
        }
        EXPECT_TRUE(counts.clean()) << counts.allocations << " allocations, " << counts.lockWaits << " lock waits";
    }
}

// A control thread sets while the audio thread renders: every glide ends on
// the last setting, none is lost, and the audio side never waits.
TEST(MixerBlocks, SettingsFromAnotherThreadAllArrive)
{
    djfx::ChannelFader fader;
    djfx::DualFilter filter;
    djfx::Eq eq;
    eq.reset(44100);
    std::atomic<bool> done { false };
    ulvo::RealtimeScope::Counts counts;
    std::vector<float> a(256, 0.25f), b(256, 0.25f);
    std::thread audio([&] {
        ulvo::RealtimeScope scope;
        float* io[2] = { a.data(), b.data() };
        while (!done.load()) {
            fader.process(io, io, 256);
            filter.process(io, io, 256);
            eq.process(io, io, 256);
            std::fill(a.begin(), a.end(), 0.25f);
            std::fill(b.begin(), b.end(), 0.25f);
        }
        for (int k = 0; k < 200; ++k) {
            fader.process(io, io, 256);
            filter.process(io, io, 256);
            eq.process(io, io, 256);
        }
        counts = scope.counts();
    });
    for (int k = 0; k <= 20000; ++k) {
        const float x = static_cast<float>(k % 128) / 127.0f;
        fader.setFaderPosition(x);
        filter.setFreq(x);
        eq.setMidGain(x);
    }
    fader.setFaderPosition(1.0f);
    filter.setFreq(0.25f);
    eq.setMidGain(1.0f);
    done.store(true);
    audio.join();
    EXPECT_EQ(fader.getTargetVolume(), 1.0f);
    EXPECT_TRUE(filter.isLowPass());
    EXPECT_EQ(filter.lowPassCutoff(), 1094u);
    EXPECT_EQ(eq.bandGain(djfx::Band1).getValue(), 6.0f);
    EXPECT_EQ(eq.bandGain(djfx::Band2).getValue(), -6.0f);
    EXPECT_EQ(counts.allocations, 0);
    EXPECT_EQ(counts.lockWaits, 0);
}

} // namespace
