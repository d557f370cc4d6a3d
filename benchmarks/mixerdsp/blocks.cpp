// The mixer's own DSP blocks per 512 stereo frames, each run in turns with a
// plain one-biquad stereo loop over the same frames (onebiquad.h).
#include "onebiquad.h"
#include "playback/djfx/delayreverb.h"
#include "playback/djfx/dualfilter.h"
#include "playback/djfx/equalizers.h"

#include "ulvo/realtimescope.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace
{

using namespace benchdsp;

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
