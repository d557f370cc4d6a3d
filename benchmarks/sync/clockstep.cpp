// One audio block of sync for four decks: the sync updater's 16 groups with
// the global clock leading group 0 and four followers in it, plus the clock's
// step after the block, beside a memcpy of the 512-frame stereo block. The
// allocations, lock waits and log calls of 100 000 such blocks are counted.
// Beside them, the least such a block can cost: its calls alone.

#include "../blockandcopy.h"
#include "../inturns.h"

#include "engine/sync/globalsyncable.h"
#include "engine/sync/syncupdater.h"

#include "ulvo/realtimescope.h"

#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{

constexpr int kFrames = 512;
constexpr float kRate = 48000.0f;

// The reference: a memcpy of the 512-frame stereo block into its copy.
class StereoBlockCopy
{
public:
    void operator()() noexcept
    {
        std::memcpy(m_target, m_source, kSamples * sizeof(float));
        benchmark::DoNotOptimize(m_target);
        benchmark::ClobberMemory();
    }

private:
    static constexpr std::size_t kSamples = 2 * kFrames;
    bench::BlockAndCopy m_buffers { kSamples, 0.25f };
    const float* const m_source = m_buffers.block();
    float* const m_target = m_buffers.copy();
};

// A deck's share of a sync step: it reads the group's tempo and beat and
// works out its phase error, as a following deck does.
class FollowingDeck : public ulvo::Syncable, public ulvo::refcounted
{
public:
    double tempo() const override { return m_tempo; }
    void sync(const ulvo::refptr<ulvo::SyncInfo>& info, bool, int numSamples) override
    {
        m_tempo = info->getBeatsPerMinute();
        const double expected = m_beat + m_tempo / (kRate * 60.0) * numSamples;
        m_error = info->getCurrentBeat() - expected;
        m_beat = info->getCurrentBeat();
    }
    void requestMasterSyncInfo(const ulvo::refptr<ulvo::SyncInfo>&) override { }
    void resetPhaseTo(const double&) override { }
    bool canBeMaster() const override { return false; }
    double error() const noexcept { return m_error; }

private:
    double m_tempo = 120.0;
    double m_beat = 0.0;
    double m_error = 0.0;
};

void BM_SyncBlockOfFourDecksWithTheClock(benchmark::State& state)
{
    const ulvo::refptr<ulvo::SyncUpdater> updater(new ulvo::SyncUpdater);
    const ulvo::refptr<GlobalSyncable> clock(new GlobalSyncable);
    std::vector<ulvo::refptr<FollowingDeck>> decks;
    bool ok = updater->moveSlaveToSyncGroup(0, clock) && updater->setMasterInSyncGroup(0, clock);
    for (int d = 0; d < 4; ++d) {
        decks.emplace_back(new FollowingDeck);
        ok = ok && updater->moveSlaveToSyncGroup(0, decks.back());
    }
    if (!ok)
        state.SkipWithError("membership refused");
    const double rate = kRate;
    // The first blocks outside the count.
    for (int i = 0; i < 4; ++i) {
        updater->updateSync(kFrames, kRate);
        updater->postAudioSync(kFrames);
        clock->audio(rate, kFrames);
    }
    // The counts cover blocks only, outside the framework's own timing.
    ulvo::RealtimeScope::Counts counts;
    {
        ulvo::RealtimeScope scope;
        for (int i = 0; i < 100000; ++i) {
            updater->updateSync(kFrames, kRate);
            updater->postAudioSync(kFrames);
            clock->audio(rate, kFrames);
        }
        counts = scope.counts();
    }
    for (auto _ : state) {
        updater->updateSync(kFrames, kRate);
        updater->postAudioSync(kFrames);
        clock->audio(rate, kFrames);
    }
    benchmark::DoNotOptimize(decks.front()->error());
    state.counters["allocations"] = static_cast<double>(counts.allocations);
    state.counters["locks"] = static_cast<double>(counts.lockWaits);
    state.counters["logs"] = static_cast<double>(counts.logCalls);
    state.counters["beat"] = clock->getCurrentBeat();
}
BENCHMARK(BM_SyncBlockOfFourDecksWithTheClock);

// The least any block of sync for these five members must do: the sixteen
// groups looked at in both passes and the five members of group 0 each told
// the block once through the syncable interface, every member as cheap as a
// following deck can be (no master's work, no clock step). Beside the same
// memcpy, in turns: "ratio" is the lowest the block's figure can reach.
void BM_TheSyncCallsAloneBesideTheMemcpy(benchmark::State& state)
{
    const ulvo::refptr<ulvo::SyncInfo> info(new ulvo::SyncInfo);
    std::vector<ulvo::refptr<ulvo::Syncable>> members;
    for (int d = 0; d < 5; ++d)
        members.emplace_back(new FollowingDeck);
    std::array<std::atomic<bool>, 16> occupied {};
    occupied[0].store(true);
    auto block = [&] {
        for (const std::atomic<bool>& group : occupied) {
            if (!group.load(std::memory_order_acquire))
                continue;
            for (const ulvo::refptr<ulvo::Syncable>& s : members)
                s->sync(info, s == members.front(), kFrames);
        }
        for (const std::atomic<bool>& group : occupied)
            benchmark::DoNotOptimize(group.load(std::memory_order_acquire));
    };
    StereoBlockCopy copy;
    const bench::TurnTimes times = bench::timeInTurns(state, 256, block, copy);
    state.counters["callsNs"] = times.measuredUs() * 1000.0;
    state.counters["memcpyNs"] = times.baselineUs() * 1000.0;
    state.counters["ratio"] = times.ratio();
}
BENCHMARK(BM_TheSyncCallsAloneBesideTheMemcpy);

void BM_MemcpyOfTheStereoBlock(benchmark::State& state)
{
    StereoBlockCopy copy;
    for (auto _ : state)
        copy();
}
BENCHMARK(BM_MemcpyOfTheStereoBlock);

} // namespace
