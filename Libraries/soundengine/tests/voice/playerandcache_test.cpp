// The basic sample player (increments, ends, loops, channels) and the
// real-time buffer cache (batches, requests, its log, an audio and an idle
// thread together).

#include "dsptestsupport.h"

#include "soundengine/dsp/voice/basicsampleplayer.h"
#include "soundengine/dsp/voice/realtimebuffercache.h"
#include "soundengine/framework/zqlog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace
{

struct Ramp {
    std::vector<std::int16_t> data;
    SampleFrames frames;

    // Frame i holds i (16-bit, `channels` interleaved; the right channel negated).
    Ramp(int count, int channels)
        : data(static_cast<std::size_t>(count * channels))
    {
        for (int i = 0; i < count; ++i)
            for (int c = 0; c < channels; ++c)
                data[static_cast<std::size_t>(i * channels + c)] = static_cast<std::int16_t>(c ? -i : i);
        frames.data = data.data();
        frames.format = 16;
        frames.channels = channels;
        frames.frames = count;
        frames.sampleRate = 44100.0f;
    }
};

TEST(BasicSamplePlayer, Increments)
{
    Ramp ramp(100, 1);
    const struct {
        float semitones;
        float rate;
        float increment;
    } cases[] = { { 0.0f, 1.0f / 44100.0f, 1.0f }, { 12.0f, 1.0f / 44100.0f, 2.0f }, { -12.0f, 1.0f / 44100.0f, 0.5f },
        { 0.0f, 1.0f / 48000.0f, 44100.0f / 48000.0f }, { 24.0f, 1.0f / 22050.0f, 8.0f } };
    for (const auto& c : cases) {
        BasicSamplePlayer player;
        ASSERT_TRUE(player.start(&ramp.frames, c.semitones, c.rate));
        EXPECT_NEAR(player.increment, c.increment, c.increment * 1e-5f) << c.semitones;
        EXPECT_EQ(player.position, -1);
        EXPECT_EQ(player.fraction, 1.0f);
    }
    // Formats it cannot read, and samples without frames, are refused.
    SampleFrames bad = ramp.frames;
    bad.format = 24;
    BasicSamplePlayer player;
    EXPECT_FALSE(player.start(&bad, 0.0f, 1.0f / 44100.0f));
    EXPECT_TRUE(player.finished());
    bad = ramp.frames;
    bad.frames = 0;
    EXPECT_FALSE(player.start(&bad, 0.0f, 1.0f / 44100.0f));
    EXPECT_FALSE(player.start(nullptr, 0.0f, 1.0f / 44100.0f));
}

TEST(BasicSamplePlayer, OneShotStopsAtTheFrameCount)
{
    Ramp ramp(1000, 1);
    BasicSamplePlayer player;
    ASSERT_TRUE(player.start(&ramp.frames, 0.0f, 1.0f / 44100.0f));
    float left = 0.0f, right = 7.0f;
    int calls = 0;
    bool framesInOrder = true;
    const auto counts = dsptest::realtimeCounts([&] {
        while (!player.finished() && calls < 5000) {
            player.next(left, right);
            ++calls;
            // The first step moves onto frame 0; call k plays frame k - 1.
            if (!player.finished())
                framesInOrder = framesInOrder && left == static_cast<float>(calls - 1) * BasicSamplePlayer::SCALE16;
        }
    });
    EXPECT_TRUE(counts.clean());
    EXPECT_TRUE(framesInOrder);
    EXPECT_EQ(calls, 1000); // finished when the position reaches the frame count
    EXPECT_EQ(player.position, 0);
    EXPECT_EQ(left, 0.0f);
    EXPECT_EQ(right, 7.0f); // a mono sample leaves the right channel alone
}

TEST(BasicSamplePlayer, LoopContinuesAtLoopStart)
{
    Ramp ramp(1200, 2);
    ramp.frames.loopEnd = 1000;
    ramp.frames.loopLength = 500;
    BasicSamplePlayer player;
    ASSERT_TRUE(player.start(&ramp.frames, 0.0f, 1.0f / 44100.0f));
    std::vector<int> positions;
    float left = 0.0f, right = 0.0f;
    for (int i = 0; i < 1600; ++i) {
        player.next(left, right);
        positions.push_back(player.position);
    }
    // Call k ends on frame k; at 1000 the position wraps by the loop length.
    EXPECT_EQ(positions[998], 999);
    EXPECT_EQ(positions[999], 500);
    EXPECT_EQ(positions[1498], 999);
    EXPECT_EQ(positions[1499], 500);
    EXPECT_FALSE(player.finished());
    EXPECT_FLOAT_EQ(right, -left);

    // Half speed interpolates between frames.
    ASSERT_TRUE(player.start(&ramp.frames, -12.0f, 1.0f / 44100.0f));
    player.next(left, right);
    player.next(left, right);
    player.next(left, right);
    EXPECT_FLOAT_EQ(left, 0.5f * BasicSamplePlayer::SCALE16);

    // A loop outside the sample is no loop.
    ramp.frames.loopEnd = 5000;
    ASSERT_TRUE(player.start(&ramp.frames, 0.0f, 1.0f / 44100.0f));
    EXPECT_EQ(player.end, 1200);
    EXPECT_EQ(player.loopLength, 0);
}

struct LogLines {
    static std::vector<std::string>& lines()
    {
        static std::vector<std::string> all;
        return all;
    }
    static void destination(const char* text) { lines().emplace_back(text); }
    LogLines()
        : mask(ZqLOGMask())
    {
        lines().clear();
        ZqLOGEnable(mask | 1);
        ZqLOGDestination(&destination);
    }
    ~LogLines()
    {
        ZqLOGDestination(nullptr);
        ZqLOGEnable(mask);
    }
    const int mask;
};

TEST(RealtimeBufferCache, BatchesAndRequests)
{
    LogLines log;
    RealtimeBufferCache cache;
    cache.reset(2205, 8);
    EXPECT_EQ(cache.createdCount(), 8);
    EXPECT_EQ(cache.freeCount(), 8);
    ASSERT_EQ(LogLines::lines().size(), 1u);
    EXPECT_EQ(LogLines::lines()[0], "RealtimeBufferCache assigned 8 new buffers");

    RealtimeBufferCache::Buffer* requested[8] = {};
    RealtimeBufferCache::Buffer* ninth = nullptr;
    const auto counts = dsptest::realtimeCounts([&] {
        for (auto*& b : requested)
            b = cache.request();
        ninth = cache.request();
    });
    EXPECT_TRUE(counts.clean());
    const std::set<RealtimeBufferCache::Buffer*> granted(std::begin(requested), std::end(requested));
    EXPECT_EQ(granted.size(), 8u);
    EXPECT_EQ(granted.count(nullptr), 0u);
    for (auto* b : granted)
        EXPECT_EQ(b->size, 2205);
    EXPECT_EQ(ninth, nullptr);
    EXPECT_GT(cache.targetCount(), 8);

    cache.idle();
    EXPECT_EQ(LogLines::lines().size(), 2u);
    const int created = cache.createdCount();
    cache.idle(); // the batch is still pending: nothing new
    EXPECT_EQ(cache.createdCount(), created);
    EXPECT_EQ(LogLines::lines().size(), 2u);
    RealtimeBufferCache::Buffer* later = cache.request();
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(granted.count(later), 0u);

    for (auto* b : granted)
        cache.release(b);
    cache.release(later);
    EXPECT_EQ(cache.freeCount(), created);

    // The target never falls; a reset at the same size keeps the buffers, all free.
    cache.updateApproxNumBuffersNeeded(2);
    EXPECT_GE(cache.targetCount(), created);
    cache.updateApproxNumBuffersNeeded(100);
    EXPECT_EQ(cache.targetCount(), 100);
    cache.reset(2205, 8);
    EXPECT_EQ(cache.createdCount(), created);
    EXPECT_EQ(cache.freeCount(), created);
}

TEST(RealtimeBufferCache, SizeZeroMakesNothing)
{
    LogLines log;
    RealtimeBufferCache cache;
    cache.reset(0, 8);
    cache.idle();
    EXPECT_EQ(cache.request(), nullptr);
    EXPECT_EQ(cache.createdCount(), 0);
    EXPECT_TRUE(LogLines::lines().empty());
    // A size change frees the old buffers and makes a batch of the new size.
    cache.reset(64, 4);
    cache.reset(128, 4);
    RealtimeBufferCache::Buffer* b = cache.request();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->size, 128);
    EXPECT_EQ(cache.createdCount(), 4);
}

// An audio thread takes and returns buffers while an idle thread tops the
// pool up; every buffer handed out is in use by one holder only.
TEST(RealtimeBufferCache, AudioAndIdleThreads)
{
    RealtimeBufferCache cache;
    cache.reset(256, 8);
    std::atomic<bool> stop { false };
    std::atomic<int> audioRounds { 0 };
    ulvo::RealtimeScope::Counts counts;
    bool distinct = true;
    long grants = 0;
    std::thread audio([&] {
        ulvo::RealtimeScope scope;
        RealtimeBufferCache::Buffer* held[32] = {};
        for (int round = 0; round < 3000; ++round) {
            const int want = 4 + round % 28;
            for (int i = 0; i < want; ++i) {
                if (!held[i]) {
                    held[i] = cache.request();
                    if (held[i]) {
                        ++grants;
                        held[i]->data[0] = static_cast<float>(i);
                    }
                }
            }
            for (int i = 0; i < want; ++i)
                distinct = distinct && (!held[i] || held[i]->data[0] == static_cast<float>(i));
            for (int i = want / 2; i < 32; ++i) {
                cache.release(held[i]);
                held[i] = nullptr;
            }
            audioRounds.fetch_add(1, std::memory_order_release);
        }
        for (auto*& b : held) {
            cache.release(b);
            b = nullptr;
        }
        counts = scope.counts();
    });
    std::thread idleSide([&] {
        while (!stop.load(std::memory_order_acquire))
            cache.idle();
    });
    audio.join();
    stop.store(true, std::memory_order_release);
    idleSide.join();
    EXPECT_TRUE(counts.clean());
    EXPECT_TRUE(distinct);
    EXPECT_GT(grants, 3000);
    EXPECT_GE(cache.createdCount(), 28);
}

} // namespace
