// What the synth benchmarks share: a part's blocks timed eight at a time
// under the real-time scope beside as many one-biquad reference blocks, and
// the counters that go with it (time per block, share of the 11.6 ms period
// of a 512-frame block at 44.1 kHz, allocations and lock waits).
#pragma once

#include "../mixerdsp/onebiquad.h"

namespace synthbench
{

constexpr double kPeriodUs = 1e6 * static_cast<double>(benchdsp::kFrames) / 44100.0;

struct BlockTiming {
    benchdsp::Clock::duration part {}, reference {};
    long blocks = 0, allocations = 0, lockWaits = 0;

    void report(benchmark::State& state) const
    {
        const double us = std::chrono::duration<double, std::micro>(part).count() / static_cast<double>(blocks);
        const double refUs = std::chrono::duration<double, std::micro>(reference).count() / static_cast<double>(blocks);
        state.counters["usPerBlock"] = us;
        state.counters["refUsPerBlock"] = refUs;
        state.counters["budgetPercent"] = 100.0 * us / kPeriodUs;
        state.counters["allocations"] = static_cast<double>(allocations);
        state.counters["lockWaits"] = static_cast<double>(lockWaits);
    }

    void report(benchmark::State& state, double voices) const
    {
        state.counters["voices"] = voices;
        report(state);
    }
};

// Renders 8 blocks under the real-time scope, then 8 reference blocks, per iteration.
template <class Render> void timeBlocks(benchmark::State& state, BlockTiming& t, Render&& render)
{
    using benchdsp::Clock;
    benchdsp::Pair ref;
    const benchdsp::Pair in = benchdsp::noise();
    float* i[2] = { const_cast<float*>(in.left.data()), const_cast<float*>(in.right.data()) };
    benchdsp::OneBiquad biquad;
    render();
    const ulvo::DenormalGuard denormals;
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        {
            ulvo::RealtimeScope scope;
            for (int k = 0; k < 8; ++k)
                render();
            t.allocations += scope.counts().allocations;
            t.lockWaits += scope.counts().lockWaits;
        }
        const Clock::time_point t1 = Clock::now();
        for (int k = 0; k < 8; ++k)
            biquad.run(i, ref.ptrs);
        t.reference += Clock::now() - t1;
        t.part += t1 - t0;
        t.blocks += 8;
        benchmark::DoNotOptimize(ref.left.data());
        benchmark::ClobberMemory();
    }
}

// The same, reported without a voice count.
template <class Render> void timeBlocks(benchmark::State& state, Render&& render)
{
    BlockTiming t;
    timeBlocks(state, t, render);
    t.report(state);
}

} // namespace synthbench
