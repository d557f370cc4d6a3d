// Four playing track decks (a stack of all sixteen stages, an unstretched
// reader over the track in memory and the DC filter each, driven as the
// tools drive them) beside a plain loop that reads the same four files'
// frames with linear interpolation at the same increments, in turns. The
// counter "ratio" is the decks' time over the loop's.

#include "engine/deck/trackdeckdriver.h"
#include "playback/deck/source/memorysampleprovider.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

constexpr unsigned int kFrames = 512;
constexpr int kDecks = 4;
constexpr double kRate = 44100.0;
constexpr long kTrackFrames = 44100L * 120;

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

// The reference: one interpolated read per frame and deck, advancing by the
// same file frames per output frame as the decks.
struct PlainReader {
    std::vector<float> left, right;
    double position = 0.0;
    double increment = 1.0;

    void read(float* l, float* r, unsigned int frames)
    {
        const long last = static_cast<long>(left.size()) - 1;
        for (unsigned int i = 0; i < frames; ++i) {
            position += increment;
            if (position >= static_cast<double>(last))
                position = 0.0;
            const long k = static_cast<long>(position);
            const float f = static_cast<float>(position - static_cast<double>(k));
            const std::size_t a = static_cast<std::size_t>(k);
            l[i] = left[a] + (left[a + 1] - left[a]) * f;
            r[i] = right[a] + (right[a + 1] - right[a]) * f;
        }
    }
};

void BM_FourDecksBesidePlainInterpolatedReads(benchmark::State& state)
{
    std::vector<std::unique_ptr<TrackDeckDriver>> decks;
    std::vector<PlainReader> plain(kDecks);
    for (int d = 0; d < kDecks; ++d) {
        const double bpm = 120.0 + 4.0 * d;
        const double playTempo = bpm * 1.03; // file frames per output frame: 1.03
        plain[d].left = noise(kTrackFrames, 2u * d + 1u);
        plain[d].right = noise(kTrackFrames, 2u * d + 2u);
        plain[d].increment = playTempo / bpm;
        decks.push_back(std::make_unique<TrackDeckDriver>(d, kDecks));
        decks.back()->setSampleRate(kRate);
        auto track = std::make_shared<MemorySampleProvider>(plain[d].left, plain[d].right, kRate);
        if (!decks.back()->load(track, bpm, 0.0) || !decks.back()->setTempo(playTempo) || !decks.back()->play(true)) {
            state.SkipWithError("the decks did not take their tracks");
            return;
        }
    }
    std::vector<float> buffers(2 * kDecks * kFrames, 0.0f);
    auto render = [&] {
        for (int d = 0; d < kDecks; ++d) {
            float* pair[2] = { buffers.data() + 2 * d * kFrames, buffers.data() + (2 * d + 1) * kFrames };
            long status = 0;
            decks[static_cast<std::size_t>(d)]->deck().audio(0, nullptr, 2, pair, kFrames, status, 0);
        }
    };
    render(); // the queued loads and plays
    constexpr int kBatch = 16;
    Clock::duration deckTime {}, plainTime {};
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        for (int i = 0; i < kBatch; ++i) {
            render();
            benchmark::DoNotOptimize(buffers.data());
            benchmark::ClobberMemory();
        }
        const Clock::time_point t1 = Clock::now();
        for (int i = 0; i < kBatch; ++i) {
            for (int d = 0; d < kDecks; ++d)
                plain[static_cast<std::size_t>(d)].read(
                    buffers.data() + 2 * d * kFrames, buffers.data() + (2 * d + 1) * kFrames, kFrames);
            benchmark::DoNotOptimize(buffers.data());
            benchmark::ClobberMemory();
        }
        plainTime += Clock::now() - t1;
        deckTime += t1 - t0;
        // Idle steps as the engine's cycle gives them, off the clock.
        for (auto& deck : decks)
            deck->idle();
        // The track wraps before it ends.
        if (decks[0]->beat() > 200.0)
            for (auto& deck : decks)
                if (!deck->setBeat(0.0))
                    state.SkipWithError("a deck refused its beat");
    }
    state.counters["ratio"]
        = static_cast<double>(deckTime.count()) / static_cast<double>(std::max<Clock::rep>(1, plainTime.count()));
    const double deckFrames = static_cast<double>(state.iterations()) * kBatch * kFrames * kDecks;
    state.counters["deckNsPerFrame"]
        = std::chrono::duration<double, std::nano>(deckTime).count() / std::max(1.0, deckFrames);
    state.counters["plainNsPerFrame"]
        = std::chrono::duration<double, std::nano>(plainTime).count() / std::max(1.0, deckFrames);
}
BENCHMARK(BM_FourDecksBesidePlainInterpolatedReads)->Unit(benchmark::kMicrosecond);

// Four track decks with an active loop, a loop roll and a held search beside four
// that only play, in turns. The counter "ratio" is the first set's time
// over the second's.
void BM_LoopRollSeekBesidePlainPlay(benchmark::State& state)
{
    auto makeDecks = [&](bool busy) {
        std::vector<std::unique_ptr<TrackDeckDriver>> decks;
        for (int d = 0; d < kDecks; ++d) {
            decks.push_back(std::make_unique<TrackDeckDriver>(d, kDecks));
            decks.back()->setSampleRate(kRate);
            auto track = std::make_shared<MemorySampleProvider>(
                noise(kTrackFrames, 2u * d + 1u), noise(kTrackFrames, 2u * d + 2u), kRate);
            bool ok = decks.back()->load(track, 120.0, 0.0) && decks.back()->play(true);
            if (busy)
                ok = ok && decks.back()->setBeat(2.1) && decks.back()->createLoop(0.0, 32.0)
                    && decks.back()->loopRoll(1) && decks.back()->seek(TrackDeckDriver::Seek::Forward);
            if (!ok)
                state.SkipWithError("the decks did not take their commands");
        }
        return decks;
    };
    std::vector<std::unique_ptr<TrackDeckDriver>> busy = makeDecks(true);
    std::vector<std::unique_ptr<TrackDeckDriver>> plain = makeDecks(false);
    std::vector<float> buffers(2 * kDecks * kFrames, 0.0f);
    auto render = [&](std::vector<std::unique_ptr<TrackDeckDriver>>& decks) {
        for (int d = 0; d < kDecks; ++d) {
            float* pair[2] = { buffers.data() + 2 * d * kFrames, buffers.data() + (2 * d + 1) * kFrames };
            long status = 0;
            decks[static_cast<std::size_t>(d)]->deck().audio(0, nullptr, 2, pair, kFrames, status, 0);
        }
    };
    // The first block applies the loads, the second the loop, roll and search.
    for (int i = 0; i < 2; ++i) {
        render(busy);
        render(plain);
    }
    constexpr int kBatch = 16;
    Clock::duration busyTime {}, plainTime {};
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        for (int i = 0; i < kBatch; ++i) {
            render(busy);
            benchmark::DoNotOptimize(buffers.data());
            benchmark::ClobberMemory();
        }
        const Clock::time_point t1 = Clock::now();
        for (int i = 0; i < kBatch; ++i) {
            render(plain);
            benchmark::DoNotOptimize(buffers.data());
            benchmark::ClobberMemory();
        }
        plainTime += Clock::now() - t1;
        busyTime += t1 - t0;
        for (auto& deck : busy)
            deck->idle();
        for (auto& deck : plain)
            deck->idle();
        if (plain[0]->beat() > 200.0)
            for (auto& deck : plain)
                if (!deck->setBeat(0.0))
                    state.SkipWithError("a deck refused its beat");
    }
    state.counters["ratio"]
        = static_cast<double>(busyTime.count()) / static_cast<double>(std::max<Clock::rep>(1, plainTime.count()));
    const double frames = static_cast<double>(state.iterations()) * kBatch * kFrames * kDecks;
    state.counters["busyNsPerFrame"]
        = std::chrono::duration<double, std::nano>(busyTime).count() / std::max(1.0, frames);
    state.counters["plainNsPerFrame"]
        = std::chrono::duration<double, std::nano>(plainTime).count() / std::max(1.0, frames);
}
BENCHMARK(BM_LoopRollSeekBesidePlainPlay)->Unit(benchmark::kMicrosecond);

} // namespace
