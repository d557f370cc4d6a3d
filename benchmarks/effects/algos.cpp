// The flanger, phaser, decimator, dynamic delay, brake and pumper per 512
// stereo frames beside the one-biquad reference; the dynamic delay's
// parameter writes while it renders; the brake's buffer clear on
// reactivation against the period of a 512-frame block at 44.1 kHz.
#include "../mixerdsp/onebiquad.h"

#include "engine/effects/vantorbrake.h"
#include "engine/effects/vantordecimator.h"
#include "engine/effects/vantordynamicdelay.h"
#include "engine/effects/vantorflanger.h"
#include "engine/effects/vantorphaser.h"

#include "soundengine/parts/effects/pumper.h"

#include "soundengine/framework/qkstreaminfo.h"

#include <memory>

namespace
{

using namespace benchdsp;

// One deck's block of an algorithm, reset to a 44.1 kHz stream at 128 BPM.
template <class Algo> struct Block {
    Block()
        : block(new VantorEffectDsp(std::make_unique<Algo>()))
    {
        info.setSampleRate(44100.0f);
        info.setTempo(128.0);
        info.setMaxFrames(1024);
        block->prepare(info);
        (void)block->reset(&info);
    }
    Algo& algo() { return *static_cast<Algo*>(block->algo()); }
    void render(float** in, float** out) noexcept
    {
        info.setCurrentBeat(beat);
        long flags = 0;
        block->audio(2, in, 2, out, kFrames, flags, 0);
        beat += static_cast<double>(kFrames) * info.getBeatsPerFrame();
    }
    qkStreamInfo info;
    ulvo::refptr<VantorEffectDsp> block;
    double beat = 0.0;
};

void BM_FlangerBesideOneBiquad(benchmark::State& state)
{
    Block<VantorFlangerAlgo> b;
    b.algo().setParameter(VantorFlangerAlgo::kFeedback, 0.8f);
    b.algo().setParameter(VantorFlangerAlgo::kLfoWave, 0.7f);
    besideOneBiquad(state, [&](float** in, float** out) { b.render(in, out); });
}

void BM_PhaserBesideOneBiquad(benchmark::State& state)
{
    Block<VantorPhaserAlgo> b;
    b.algo().setParameter(VantorPhaserAlgo::kPoles, static_cast<float>(state.range(0)) / 3.0f);
    b.algo().setParameter(VantorPhaserAlgo::kFeedback, 0.8f);
    besideOneBiquad(state, [&](float** in, float** out) { b.render(in, out); });
    state.SetLabel(std::to_string(2 * (state.range(0) + 1)) + " poles");
}

void BM_DecimatorBesideOneBiquad(benchmark::State& state)
{
    Block<VantorDecimatorAlgo> b;
    b.algo().setParameter(VantorDecimatorAlgo::kAntiAlias, static_cast<float>(state.range(0)));
    b.algo().setParameter(VantorDecimatorAlgo::kSampleRate, 0.6f);
    b.algo().setParameter(VantorDecimatorAlgo::kClip, 0.3f);
    b.algo().setParameter(VantorDecimatorAlgo::kLfoDepth, 0.8f);
    besideOneBiquad(state, [&](float** in, float** out) { b.render(in, out); });
    state.SetLabel(state.range(0) ? "anti-aliased" : "plain");
}

void BM_DynamicDelayBesideOneBiquad(benchmark::State& state)
{
    Block<VantorDynamicDelayAlgo> b;
    b.algo().setParameter(VantorDynamicDelayAlgo::kMode, static_cast<float>(state.range(0)) / 2.0f);
    b.algo().idle();
    besideOneBiquad(state, [&](float** in, float** out) { b.render(in, out); });
    state.SetLabel(state.range(0) == 0 ? "Mono" : state.range(0) == 1 ? "Stereo" : "Cross");
}

void BM_BrakeBesideOneBiquad(benchmark::State& state)
{
    Block<VantorBrakeAlgo> b;
    b.algo().setParameter(VantorBrakeAlgo::kSpeed, 1.0f);
    b.algo().setParameter(VantorBrakeAlgo::kBrake, 1.0f);
    besideOneBiquad(state, [&](float** in, float** out) { b.render(in, out); });
}

void BM_PumperBesideOneBiquad(benchmark::State& state)
{
    Block<Pumper> b;
    besideOneBiquad(state, [&](float** in, float** out) { b.render(in, out); });
}

// 1000 blocks, each after one parameter write, against the same 1000 blocks
// alone: "writesMs" is the time the 1000 writes took in all, "ratio" the
// whole loop over the blocks alone.
void BM_DynamicDelayParameterWritesWhileRendering(benchmark::State& state)
{
    Block<VantorDynamicDelayAlgo> b;
    b.algo().idle();
    const Pair in = noise();
    Pair out;
    float* i[2] = { const_cast<float*>(in.left.data()), const_cast<float*>(in.right.data()) };
    const ulvo::DenormalGuard denormals;
    Clock::duration withWrites {}, alone {}, writes {};
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        for (int n = 0; n < 1000; ++n) {
            const Clock::time_point w = Clock::now();
            b.algo().setParameter(n % 2 ? VantorDynamicDelayAlgo::kTime : VantorDynamicDelayAlgo::kFeedback,
                static_cast<float>(n % 97) / 96.0f);
            writes += Clock::now() - w;
            b.render(i, out.ptrs);
        }
        const Clock::time_point t1 = Clock::now();
        for (int n = 0; n < 1000; ++n)
            b.render(i, out.ptrs);
        alone += Clock::now() - t1;
        withWrites += t1 - t0;
        benchmark::DoNotOptimize(out.left.data());
    }
    const auto iterations = static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["writesMs"] = std::chrono::duration<double, std::milli>(writes).count() / iterations;
    state.counters["ratio"]
        = static_cast<double>(withWrites.count()) / static_cast<double>(std::max<Clock::rep>(1, alone.count()));
}

// The brake clears both ten-second rings when it is switched on again.
void BM_BrakeReactivationClear(benchmark::State& state)
{
    Block<VantorBrakeAlgo> b;
    Clock::duration took {};
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        b.algo().resetState();
        took += Clock::now() - t0;
        benchmark::ClobberMemory();
    }
    const auto iterations = static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
    const double periodUs = 512.0 / 44100.0 * 1e6;
    const double clearUs = std::chrono::duration<double, std::micro>(took).count() / iterations;
    state.counters["clearUs"] = clearUs;
    state.counters["periodShare"] = clearUs / periodUs;
}

} // namespace

BENCHMARK(BM_FlangerBesideOneBiquad);
BENCHMARK(BM_PhaserBesideOneBiquad)->Arg(0)->Arg(2)->Arg(3);
BENCHMARK(BM_DecimatorBesideOneBiquad)->Arg(0)->Arg(1);
BENCHMARK(BM_DynamicDelayBesideOneBiquad)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_BrakeBesideOneBiquad);
BENCHMARK(BM_PumperBesideOneBiquad);
BENCHMARK(BM_DynamicDelayParameterWritesWhileRendering)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BrakeReactivationClear)->Unit(benchmark::kMicrosecond);
