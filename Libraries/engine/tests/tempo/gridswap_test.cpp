// The current grid of a deck as instant doubling reads it on the render
// thread while the main thread replaces it: every read gets a whole grid
// (the old or the new one) without locks or allocations, and every replaced
// grid is destroyed on the "Garbage" thread.

#include "tempoengine.h"

#include "engine/deck/beatgridcontrol.h"
#include "engine/deck/deckservices.h"
#include "playback/deck/trackdeck.h"
#include "engine/deck/trackdeckcontrol.h"
#include "playback/deck/events/eventmanager.h"

#include "testsupport/realtimecounts.h"
#include "testsupport/waituntil.h"
#include "trackdata/beatgrid/beatgrid.h"
#include "ulvo/garbagecollection.h"
#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>

namespace
{

// Where grids die: the name of each destroying thread.
struct Deaths {
    std::mutex mutex;
    std::multiset<std::string> threads;
    std::atomic<int> count { 0 };
};

class TracedGrid : public BeatGrid
{
public:
    // The record is shared: the grid still current dies after the test body.
    TracedGrid(double bpm, std::shared_ptr<Deaths> deaths)
        : BeatGrid(44100.0, 44100.0 * 60.0, 0.0, bpm, true)
        , m_deaths(std::move(deaths))
    {
    }
    ~TracedGrid() override
    {
        char name[32] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        const std::lock_guard<std::mutex> lock(m_deaths->mutex);
        m_deaths->threads.insert(name);
        m_deaths->count.fetch_add(1);
    }

private:
    const std::shared_ptr<Deaths> m_deaths;
};

constexpr double kSourceSamples = 44100.0 * 10.0; // 10 s: beat 20 at 120 BPM, 21.33 at 128

bool isBeatOfEitherGrid(double beat)
{
    return std::fabs(beat - 20.0) < 1e-9 || std::fabs(beat - 10.0 * 128.0 / 60.0) < 1e-9;
}

} // namespace

TEST_F(TempoEngine, InstantDoublingReadsTheGridLockFreeWhileItIsReplacedAndOldGridsDieOnTheGarbageThread)
{
    constexpr int kReplacements = 1000;
    const auto deaths = std::make_shared<Deaths>();
    ulvo::GarbageCollection collector(0);
    build();
    const ulvo::refptr<DeckControl> host = engine->deckControl(0);
    ASSERT_TRUE(host);
    InstantDoubleControl* const doubling = host->instantDouble();
    ASSERT_TRUE(doubling);
    const ulvo::refptr<BeatGridControl> grids = host->trackDeckControl()->beatGridControl();
    EventManager* const events = host->trackDeckControl()->trackDeck()->eventManager();
    ASSERT_TRUE(grids->setBeatGrid(ulvo::refptr<BeatGrid>(new TracedGrid(120.0, deaths)), 2));
    EXPECT_TRUE(isBeatOfEitherGrid(doubling->beatAtSourcePosition(kSourceSamples)));
    EXPECT_TRUE(std::isnan(doubling->beatAtSourcePosition(std::nan(""))));

    std::atomic<bool> stop { false };
    std::atomic<long> reads { 0 };
    std::atomic<long> wrong { 0 };
    ulvo::RealtimeScope::Counts counts;
    std::thread render([&] {
        while (!stop.load(std::memory_order_acquire)) {
            // The deck's queued events first, as a block starts; then the
            // doubling's read under the real-time guard.
            events->processAudioEvents();
            ulvo::RealtimeScope scope;
            for (int i = 0; i < 16; ++i) {
                if (!isBeatOfEitherGrid(doubling->beatAtSourcePosition(kSourceSamples)))
                    wrong.fetch_add(1, std::memory_order_relaxed);
                reads.fetch_add(1, std::memory_order_relaxed);
            }
            testsupport::addCounts(counts, scope.counts());
        }
    });
    for (int i = 0; i < kReplacements; ++i) {
        const double bpm = i % 2 ? 120.0 : 128.0;
        if (!grids->setBeatGrid(ulvo::refptr<BeatGrid>(new TracedGrid(bpm, deaths)), 2)) {
            ADD_FAILURE() << "replacement " << i << " was refused";
            break;
        }
        events->idle();
    }
    EXPECT_TRUE(testsupport::waitUntil([&] { return reads.load() > kReplacements; }));
    stop.store(true, std::memory_order_release);
    render.join();
    events->processAudioEvents();
    events->idle();

    EXPECT_EQ(wrong.load(), 0) << "a read saw neither grid";
    EXPECT_TRUE(counts.clean()) << counts.allocations << " allocations, " << counts.frees << " frees, "
                                << counts.lockWaits << " lock waits, " << counts.logCalls << " log calls";
    EXPECT_EQ(events->counts().live, 0);
    // The first grid and all but the last replacement are gone, each on the collector's thread.
    ASSERT_TRUE(testsupport::waitUntil([&] { return deaths->count.load() >= kReplacements; }));
    const std::lock_guard<std::mutex> lock(deaths->mutex);
    EXPECT_EQ(deaths->threads.count("Garbage"), deaths->threads.size());
    EXPECT_EQ(deaths->threads.size(), static_cast<std::size_t>(kReplacements));
    EXPECT_NEAR(grids->beatGrid()->getMeanTempoInBpm(), 120.0, 1e-9);
}
