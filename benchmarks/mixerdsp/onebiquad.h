#pragma once
// The reference of the DSP benchmarks: a plain one-biquad stereo loop over
// 512 frames, run in turns with the block under test, which reports how many
// times as long the block takes ("ratio") and what it allocated and waited
// for on the way ("allocations", "lockWaits", counted under
// ulvo::RealtimeScope).
#include "playback/djfx/dualfilter.h"
#include "playback/dsp/denormalguard.h"

#include "ulvo/realtimescope.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <vector>

namespace benchdsp
{

using Clock = std::chrono::steady_clock;
constexpr std::size_t kFrames = 512;

struct Pair {
    std::vector<float> left = std::vector<float>(kFrames);
    std::vector<float> right = std::vector<float>(kFrames);
    float* ptrs[2] = { left.data(), right.data() };
};

inline Pair noise()
{
    Pair p;
    std::mt19937 generator(7);
    std::uniform_real_distribution<float> d(-0.5f, 0.5f);
    for (std::size_t i = 0; i < kFrames; ++i) {
        p.left[i] = d(generator);
        p.right[i] = d(generator);
    }
    return p;
}

// The reference: one biquad over both channels, as plain as it gets.
struct OneBiquad {
    djfx::Filter filter;
    OneBiquad() { filter.setCoefficients({ 0.0055f, 0.011f, 0.0055f, 1.78f, -0.80f }); }
    void run(float** in, float** out) noexcept
    {
        for (std::size_t i = 0; i < kFrames; ++i) {
            out[0][i] = filter.processSample(in[0][i], djfx::Left);
            out[1][i] = filter.processSample(in[1][i], djfx::Right);
        }
    }
};

template <class Block> void besideOneBiquad(benchmark::State& state, Block&& block)
{
    const Pair in = noise();
    Pair out, ref;
    OneBiquad biquad;
    float* i[2] = { const_cast<float*>(in.left.data()), const_cast<float*>(in.right.data()) };
    Clock::duration ta {}, tb {};
    long allocations = 0;
    long lockWaits = 0;
    constexpr int kBatch = 8;
    // As the engine's render threads: denormals flushed to zero.
    const ulvo::DenormalGuard denormals;
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        {
            ulvo::RealtimeScope scope;
            for (int k = 0; k < kBatch; ++k)
                block(i, out.ptrs);
            allocations += scope.counts().allocations;
            lockWaits += scope.counts().lockWaits;
        }
        const Clock::time_point t1 = Clock::now();
        for (int k = 0; k < kBatch; ++k)
            biquad.run(i, ref.ptrs);
        tb += Clock::now() - t1;
        ta += t1 - t0;
        benchmark::DoNotOptimize(out.left.data());
        benchmark::DoNotOptimize(ref.left.data());
        benchmark::ClobberMemory();
    }
    state.counters["ratio"]
        = static_cast<double>(ta.count()) / static_cast<double>(std::max<Clock::rep>(1, tb.count()));
    state.counters["allocations"] = static_cast<double>(allocations);
    state.counters["lockWaits"] = static_cast<double>(lockWaits);
}

} // namespace benchdsp
