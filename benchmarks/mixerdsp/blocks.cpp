// The mixer's own DSP blocks per 512 stereo frames, each run in turns with a
// plain one-biquad stereo loop over the same frames, reporting how many times
// as long the block takes ("ratio") and what it allocated on the way
// ("allocations", counted under ulvo::RealtimeScope).
#include "engine/djfx/delayreverb.h"
#include "engine/djfx/dualfilter.h"
#include "engine/djfx/equalizers.h"
#include "engine/dsp/denormalguard.h"

#include "ulvo/realtimescope.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;
constexpr std::size_t kFrames = 512;

struct Pair {
    std::vector<float> left = std::vector<float>(kFrames);
    std::vector<float> right = std::vector<float>(kFrames);
    float* ptrs[2] = { left.data(), right.data() };
};

Pair noise()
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
}

void BM_DualFilterBesideOneBiquad(benchmark::State& state)
{
    djfx::DualFilter filter;
    filter.setFreq(0.25f);
    besideOneBiquad(state, [&](float** in, float** out) { filter.process(in, out, kFrames); });
}

void BM_EqISOBesideOneBiquad(benchmark::State& state)
{
    djfx::EqISO eq;
    eq.reset(44100);
    eq.setLowGain(0.3f);
    eq.setMidGain(0.5f);
    eq.setHighGain(0.8f);
    besideOneBiquad(state, [&](float** in, float** out) { eq.process(in, out, kFrames); });
}

void BM_EqBesideOneBiquad(benchmark::State& state)
{
    djfx::Eq eq;
    eq.reset(44100);
    eq.setLowGain(0.2f);
    eq.setMidGain(0.8f);
    eq.setHighGain(0.9f);
    besideOneBiquad(state, [&](float** in, float** out) { eq.process(in, out, kFrames); });
}

// Every block a new setting of all three gains: the shelves are redesigned
// for every sample of the glides.
void BM_EqGlidingBesideOneBiquad(benchmark::State& state)
{
    djfx::Eq eq;
    eq.reset(44100);
    bool up = false;
    besideOneBiquad(state, [&](float** in, float** out) {
        up = !up;
        eq.setLowGain(up ? 1.0f : 0.0f);
        eq.setMidGain(up ? 0.0f : 1.0f);
        eq.setHighGain(up ? 1.0f : 0.0f);
        eq.process(in, out, kFrames);
    });
}

void BM_DelayBesideOneBiquad(benchmark::State& state)
{
    auto delay = std::make_unique<djfx::Delay>();
    delay->setTempo(120.0f, 0.25f);
    delay->setMix(0.5f);
    besideOneBiquad(state, [&](float** in, float** out) { delay->process(in, out, kFrames); });
}

void BM_ReverbinGateBesideOneBiquad(benchmark::State& state)
{
    auto reverb = std::make_unique<djfx::ReverbinGate>();
    reverb->setMix(0.5f);
    reverb->setDecay(0.7f);
    besideOneBiquad(state, [&](float** in, float** out) { reverb->process(in, out, kFrames); });
}

} // namespace

BENCHMARK(BM_DualFilterBesideOneBiquad);
BENCHMARK(BM_EqISOBesideOneBiquad);
BENCHMARK(BM_EqBesideOneBiquad);
BENCHMARK(BM_EqGlidingBesideOneBiquad);
BENCHMARK(BM_DelayBesideOneBiquad);
BENCHMARK(BM_ReverbinGateBesideOneBiquad);
