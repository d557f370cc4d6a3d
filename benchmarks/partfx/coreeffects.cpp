// The compressor, the delay and the parametric equaliser per 512 stereo
// frames beside the one-biquad reference (the block period at 44.1 kHz is
// 11.6 ms), and per 60 s of stereo noise beside sox doing the same job
// (compand, echo, five equalizer sections).
#include "effectbench.h"

#include "soundengine/parts/effects/compressor.h"
#include "soundengine/parts/effects/delay.h"
#include "soundengine/parts/effects/parametriceq.h"

#include <memory>

namespace
{

using namespace benchdsp;
using namespace partfxbench;

std::unique_ptr<Compressor> compressor()
{
    auto c = std::make_unique<Compressor>();
    c->setParameter(Compressor::kLowSens, 0.8f); // the side-chain shelves run too
    c->reset(&stream());
    return c;
}

std::unique_ptr<Delay> delay()
{
    auto d = std::make_unique<Delay>();
    d->prepare(kRate);
    d->setParameter(Delay::kMode, 0.5f); // Stereo
    d->setParameter(Delay::kSync, 0.0f);
    d->setParameter(Delay::kHighCut, 0.6f);
    d->reset(&stream());
    return d;
}

std::unique_ptr<ParametricEQ> equaliser()
{
    auto e = std::make_unique<ParametricEQ>();
    for (long i :
        { ParametricEQ::kLowGain, ParametricEQ::kLowMidGain, ParametricEQ::kHighMidGain, ParametricEQ::kHighGain })
        e->setParameter(i, 0.7f);
    e->setParameter(ParametricEQ::kLowCutIn, 1.0f);
    e->setParameter(ParametricEQ::kHighCutIn, 1.0f);
    e->setParameter(ParametricEQ::kLowCutType, 1.0f); // 24 dB: both stages
    e->setParameter(ParametricEQ::kHighCutType, 1.0f);
    e->setParameter(ParametricEQ::kGain, 0.6f);
    e->reset(&stream());
    return e;
}

template <class Part> void beside(benchmark::State& state, Part& part)
{
    besideOneBiquad(state, [&](float** in, float** out) {
        long flags = 0;
        part.render(in, out, static_cast<long>(kFrames), flags, 0);
    });
}

void BM_CompressorBesideOneBiquad(benchmark::State& state)
{
    auto c = compressor();
    beside(state, *c);
}

void BM_DelayBesideOneBiquad(benchmark::State& state)
{
    auto d = delay();
    beside(state, *d);
}

void BM_ParametricEQAllSectionsBesideOneBiquad(benchmark::State& state)
{
    auto e = equaliser();
    beside(state, *e);
}

void BM_Compressor60sNoise(benchmark::State& state)
{
    auto c = compressor();
    sixtySeconds(state, *c);
}

void BM_Delay60sNoise(benchmark::State& state)
{
    auto d = delay();
    sixtySeconds(state, *d);
}

void BM_ParametricEQ60sNoise(benchmark::State& state)
{
    auto e = equaliser();
    sixtySeconds(state, *e);
}

void BM_SoxCompand60sNoise(benchmark::State& state)
{
    runSox(state, { "compand", "0.001,0.316", "6:-70,-70,-20,-20,0,-10", "0", "-90", "0" });
}

void BM_SoxEcho60sNoise(benchmark::State& state)
{
    runSox(state, { "echo", "0.75", "0.75", "499.9", "0.475" });
}

void BM_SoxEqualizer60sNoise(benchmark::State& state)
{
    runSox(state,
        { "highpass", "20", "lowpass", "20000", "equalizer", "100", "1q", "+3", "equalizer", "200", "1q", "+3",
            "equalizer", "2000", "1q", "+3", "equalizer", "6000", "1q", "+3", "gain", "2" });
}

} // namespace

BENCHMARK(BM_CompressorBesideOneBiquad);
BENCHMARK(BM_DelayBesideOneBiquad);
BENCHMARK(BM_ParametricEQAllSectionsBesideOneBiquad);
BENCHMARK(BM_Compressor60sNoise)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SoxCompand60sNoise)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Delay60sNoise)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SoxEcho60sNoise)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ParametricEQ60sNoise)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SoxEqualizer60sNoise)->Unit(benchmark::kMillisecond)->UseRealTime();
