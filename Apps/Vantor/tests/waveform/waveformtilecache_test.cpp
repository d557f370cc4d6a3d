// The CPU tile cache of the deck waveform without a window: one job per
// requested tile, cancelled when its key leaves the range, kept for the same
// track and forgotten for another.

#include "waveformtestsupport.h"

#include "waveform/WaveFormCaches.h"
#include "waveform/WaveFormItem.h"

#include <gtest/gtest.h>

using namespace waveformtest;

TEST(WaveformTileCache, TheFirstRequestQueuesExactlyOneJobAndLeavingTheRangeCancelsIt)
{
    WaveFormItem item;
    item.setSize(QSizeF(1000, 60));
    EXPECT_EQ(item.tileRenderer().state(), ulvo::Thread::Idle) << "no thread before the first CPU tile";
    const ulvo::refptr<AnalysedFileTrackData> track = makeTrack(5000);
    TileNodeCache cache(10, &item);
    cache.setTrackData(track.get());
    EXPECT_EQ(cache.instanceForKey(0), nullptr) << "the job is queued, no node yet";
    EXPECT_EQ(cache.pendingJobs(), 1);
    EXPECT_EQ(item.tileRenderer().state(), ulvo::Thread::Running) << "the first tile starts it";
    EXPECT_EQ(cache.instanceForKey(0), nullptr);
    EXPECT_EQ(cache.pendingJobs(), 1) << "asked again: still the one job";
    (void)cache.instanceForKey(976);
    EXPECT_EQ(cache.pendingJobs(), 2);

    cache.setTrackData(track.get());
    EXPECT_EQ(cache.pendingJobs(), 2) << "the same track keeps its jobs";
    cache.removeKeysOutside(900, 2000);
    EXPECT_EQ(cache.pendingJobs(), 1) << "the job of the tile that left the range is cancelled";

    const ulvo::refptr<TileRenderer::Job> kept = cache.pendingJob(976);
    ASSERT_TRUE(kept);
    const ulvo::refptr<AnalysedFileTrackData> other = makeTrack(5000);
    cache.setTrackData(other.get());
    EXPECT_EQ(cache.pendingJobs(), 0) << "another track forgets them";
    EXPECT_TRUE(kept->cancelled()) << "and cancels them";
}

TEST(WaveformTileCache, AResetAndTheCachesEndCancelEveryQueuedJob)
{
    WaveFormItem item;
    item.setSize(QSizeF(1000, 60));
    const ulvo::refptr<AnalysedFileTrackData> track = makeTrack(5000);
    ulvo::refptr<TileRenderer::Job> first;
    ulvo::refptr<TileRenderer::Job> last;
    {
        TileNodeCache cache(10, &item);
        cache.setTrackData(track.get());
        (void)cache.instanceForKey(0);
        first = cache.pendingJob(0);
        ASSERT_TRUE(first);
        cache.cancelPending();
        EXPECT_EQ(cache.pendingJobs(), 0);
        EXPECT_TRUE(first->cancelled());
        (void)cache.instanceForKey(976);
        last = cache.pendingJob(976);
        ASSERT_TRUE(last);
    }
    EXPECT_TRUE(last->cancelled()) << "a cache that goes leaves no job behind";
}
