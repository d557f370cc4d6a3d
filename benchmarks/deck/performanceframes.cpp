// Four driven track decks in their most expensive state (slip mode running under a
// scratch that turns the platter at about playing speed, and the slicer on
// with a held pad) beside four that only play, in turns. The counter
// "ratio" is the first set's time over the second's.

#include "engine/deck/trackdeckdriver.h"
#include "playback/deck/position/slipmodemodifier.h"
#include "playback/deck/source/memorysampleprovider.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

constexpr unsigned int kFrames = 512;
constexpr int kDecks = 4;
constexpr double kRate = 44100.0;
constexpr long kTrackFrames = 44100L * 120;
// Degrees a frame that move a 120 BPM deck at its playing speed (1/22050 beat).
constexpr double kPlayingSpeedDegrees = 360.0 / 3.6 / 22050.0;

std::vector<float> noise(long frames, unsigned seed)
{
    std::vector<float> v(static_cast<std::size_t>(frames));
    unsigned x = seed;
    for (float& s : v) {
        x = x * 1664525u + 1013904223u;
        s = static_cast<float>(x >> 8) / 16777216.0f - 0.5f;
    }
    return v;
}

using Decks = std::vector<std::unique_ptr<TrackDeckDriver>>;

void render(Decks& decks, std::vector<float>& buffers)
{
    for (int d = 0; d < kDecks; ++d) {
        float* pair[2] = { buffers.data() + 2 * d * kFrames, buffers.data() + (2 * d + 1) * kFrames };
        long status = 0;
        decks[static_cast<std::size_t>(d)]->deck().audio(0, nullptr, 2, pair, kFrames, status, 0);
    }
}

// Loaded, playing and (busy) slipping, scratched and sliced; the commands
// applied by two blocks.
Decks makeDecks(bool busy, std::vector<float>& buffers, benchmark::State& state)
{
    Decks decks;
    for (int d = 0; d < kDecks; ++d) {
        decks.push_back(std::make_unique<TrackDeckDriver>(d, kDecks));
        decks.back()->setSampleRate(kRate);
        auto track = std::make_shared<MemorySampleProvider>(
            noise(kTrackFrames, 2u * d + 1u), noise(kTrackFrames, 2u * d + 2u), kRate);
        bool ok = decks.back()->load(track, 120.0, 0.0) && decks.back()->setBeat(13.0) && decks.back()->play(true);
        if (busy)
            ok = ok && decks.back()->setSlipMode(true) && decks.back()->setSlicer(true, d % 2 == 0)
                && decks.back()->playSlice(d + 1) && decks.back()->scratch(true)
                && decks.back()->turnPlatter(kPlayingSpeedDegrees, 60.0);
        if (!ok)
            state.SkipWithError("the decks did not take their commands");
    }
    for (int i = 0; i < 2; ++i)
        render(decks, buffers);
    return decks;
}

void BM_SlipSlicerScratchBesidePlainPlay(benchmark::State& state)
{
    std::vector<float> buffers(2 * kDecks * kFrames, 0.0f);
    Decks busy = makeDecks(true, buffers, state);
    Decks plain = makeDecks(false, buffers, state);
    constexpr int kBatch = 16;
    Clock::duration busyTime {}, plainTime {};
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        for (int i = 0; i < kBatch; ++i) {
            render(busy, buffers);
            benchmark::DoNotOptimize(buffers.data());
            benchmark::ClobberMemory();
        }
        const Clock::time_point t1 = Clock::now();
        for (int i = 0; i < kBatch; ++i) {
            render(plain, buffers);
            benchmark::DoNotOptimize(buffers.data());
            benchmark::ClobberMemory();
        }
        plainTime += Clock::now() - t1;
        busyTime += t1 - t0;
        // Off the clock: idle steps, and fresh decks before a track runs out.
        state.PauseTiming();
        for (auto& deck : busy)
            deck->idle();
        for (auto& deck : plain)
            deck->idle();
        if (busy[0]->stack().slipModeModifier()->slipModeBeatSent() > 200.0)
            busy = makeDecks(true, buffers, state);
        if (plain[0]->beat() > 200.0)
            plain = makeDecks(false, buffers, state);
        state.ResumeTiming();
    }
    state.counters["ratio"]
        = static_cast<double>(busyTime.count()) / static_cast<double>(std::max<Clock::rep>(1, plainTime.count()));
    const double frames = static_cast<double>(state.iterations()) * kBatch * kFrames * kDecks;
    state.counters["busyNsPerFrame"]
        = std::chrono::duration<double, std::nano>(busyTime).count() / std::max(1.0, frames);
    state.counters["plainNsPerFrame"]
        = std::chrono::duration<double, std::nano>(plainTime).count() / std::max(1.0, frames);
}
BENCHMARK(BM_SlipSlicerScratchBesidePlainPlay)->Unit(benchmark::kMicrosecond);

} // namespace
