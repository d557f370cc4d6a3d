// The audio thread's share of the MIDI part bases and the buses, each against
// its aim of 1 % of a 512-frame block at 44.1 kHz (116 µs):
// - ArpFill: 512 events inserted into an empty arp ring (in time order, as
//   sequencers add them, and in random order);
// - ArpInsert/N: one insert that brings a ring to N events, anywhere in the
//   window its events span (then the earliest is played, so the ring stays
//   at N - 1 between inserts). Must: /512 costs at most 12× /64.
//   ExchangeSortInsert/N is the full re-sort after every insert beside it;
// - Fold8: one 8-channel, 512-frame block folded onto a stereo host.
#include "soundengine/framework/zqmidipart.h"
#include "soundengine/framework/zqstreammanager.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

namespace
{

class BenchArp : public ZqMidiPartArp
{
public:
    BenchArp()
        : ZqMidiPartArp(nullptr, nullptr)
    {
    }
    void insert(std::int32_t wait) noexcept
    {
        unsigned char event[16] = { 0x80, 0x90, 60, 100 };
        std::memcpy(event + 8, &wait, sizeof wait);
        (void)midiMessage(event, sizeof event);
    }
    void playEarliest() noexcept { processEvent(0); }
    void clear() noexcept
    {
        const unsigned char command[3] = { 0x70, 0, 0 };
        (void)midiMessage(command, 3);
    }
};

std::vector<std::int32_t> waits(size_t count, bool ordered)
{
    std::mt19937 random(7);
    std::vector<std::int32_t> out(count);
    for (auto& wait : out)
        wait = static_cast<std::int32_t>(random() % 100000);
    if (ordered)
        std::sort(out.begin(), out.end());
    return out;
}

void ArpFill(benchmark::State& state)
{
    const bool ordered = state.range(0) != 0;
    const std::vector<std::int32_t> list = waits(ZqMidiPartArp::kEvents, ordered);
    auto arp = std::make_unique<BenchArp>();
    for (auto _ : state) {
        arp->clear();
        for (std::int32_t wait : list)
            arp->insert(wait);
        benchmark::DoNotOptimize(arp->getNextEventFrames());
    }
    state.SetLabel(ordered ? "in time order" : "random order");
}
BENCHMARK(ArpFill)->Arg(1)->Arg(0);

void ArpInsert(benchmark::State& state)
{
    const auto held = static_cast<size_t>(state.range(0));
    auto arp = std::make_unique<BenchArp>();
    std::mt19937 random(11);
    for (std::int32_t wait : waits(held - 1, false))
        arp->insert(wait);
    for (auto _ : state) {
        // As time passes: the new event lands anywhere in the window ahead of the earliest.
        const std::int32_t now = arp->getNextEventFrames();
        arp->insert(now + static_cast<std::int32_t>(random() % 100000));
        arp->playEarliest();
        if (now > (1 << 30))
            arp->updateEventFrames(now);
    }
    benchmark::DoNotOptimize(arp->eventCount());
}
BENCHMARK(ArpInsert)->Arg(64)->Arg(512);

// The full exchange sort of the ring after every insert, as the reference.
void ExchangeSortInsert(benchmark::State& state)
{
    const auto held = static_cast<size_t>(state.range(0));
    struct Slot {
        std::int32_t wait;
        unsigned char rest[124];
    };
    std::vector<Slot> ring(held);
    std::mt19937 random(11);
    for (size_t i = 0; i + 1 < held; ++i)
        ring[i].wait = static_cast<std::int32_t>(random() % 100000);
    for (auto _ : state) {
        ring[held - 1].wait = static_cast<std::int32_t>(random() % 100000);
        for (size_t i = 0; i < held; ++i) {
            for (size_t j = i + 1; j < held; ++j) {
                if (ring[i].wait > ring[j].wait)
                    std::swap(ring[i], ring[j]);
            }
        }
        benchmark::DoNotOptimize(ring.data());
    }
}
BENCHMARK(ExchangeSortInsert)->Arg(64)->Arg(512);

void Fold8(benchmark::State& state)
{
    constexpr int kFrames = 512;
    ZqStreamManager manager;
    if (!manager.reset(kFrames, 2, 0)) {
        state.SkipWithError("reset refused");
        return;
    }
    std::vector<float> left(kFrames), right(kFrames);
    float* host[2] = { left.data(), right.data() };
    for (auto _ : state) {
        manager.preRender(nullptr, host, kFrames, 0);
        float** bus = manager.getOutputBuffers(0, 8);
        for (int s = 0; s < 8; ++s)
            bus[s][kFrames / 2] += 0.5f;
        manager.postRender(nullptr, host, kFrames, 0);
        benchmark::DoNotOptimize(left.data());
    }
}
BENCHMARK(Fold8);

} // namespace
