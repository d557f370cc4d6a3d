// The pumper, stereo reverb, vacuum delay, vintage tremolo, tape delay and
// phaser per 512 stereo frames beside the one-biquad reference ("ratio"),
// with their share of the 11.6 ms period of such a block at 44.1 kHz
// ("periodPct"; aims: pumper and tremolo 0.2 %, vacuum delay 0.3 %, phaser
// with six poles 0.5 %, tape delay 1 %, stereo reverb 2 %), and the tremolo,
// phaser and reverb per 60 s of stereo noise beside sox's tremolo, phaser
// and reverb.
#include "effectbench.h"

#include "soundengine/parts/effects/phaser.h"
#include "soundengine/parts/effects/stereoreverb.h"
#include "soundengine/parts/effects/tapedelay.h"
#include "soundengine/parts/effects/vacuumdelay.h"
#include "soundengine/parts/effects/vintagetremolo.h"
#include "soundengine/parts/effects/pumper.h"

#include <memory>

namespace
{

using namespace benchdsp;
using namespace partfxbench;

// Its own stream: the block measure here advances the beat.
qkStreamInfo& fx1Stream()
{
    static qkStreamInfo info = [] {
        qkStreamInfo i;
        i.setSampleRate(kRate);
        i.setMaxFrames(static_cast<int>(kFrames));
        (void)i.setTempo(120.0);
        return i;
    }();
    return info;
}

template <class Part> std::unique_ptr<Part> made()
{
    auto part = std::make_unique<Part>();
    part->prepare(kRate);
    part->reset(&fx1Stream());
    return part;
}

// One block of the part and one of the reference in turns; the part's share of the block period.
template <class Part> void fx1Beside(benchmark::State& state, Part& part)
{
    const Pair in = noise();
    Pair out, ref;
    OneBiquad biquad;
    float* i[2] = { const_cast<float*>(in.left.data()), const_cast<float*>(in.right.data()) };
    Clock::duration ta {}, tb {};
    long blocks = 0;
    long allocations = 0;
    const ulvo::DenormalGuard denormals;
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        {
            ulvo::RealtimeScope scope;
            long flags = 0;
            part.render(i, out.ptrs, static_cast<long>(kFrames), flags, 0);
            allocations += scope.counts().allocations;
        }
        const Clock::time_point t1 = Clock::now();
        biquad.run(i, ref.ptrs);
        tb += Clock::now() - t1;
        ta += t1 - t0;
        (void)fx1Stream().updateCurrentBeat(static_cast<int>(kFrames));
        ++blocks;
        benchmark::DoNotOptimize(out.left.data());
        benchmark::DoNotOptimize(ref.left.data());
        benchmark::ClobberMemory();
    }
    const double perBlock = std::chrono::duration<double>(ta).count() / static_cast<double>(std::max(1L, blocks));
    state.counters["periodPct"] = 100.0 * perBlock / (static_cast<double>(kFrames) / kRate);
    state.counters["ratio"]
        = static_cast<double>(ta.count()) / static_cast<double>(std::max<Clock::rep>(1, tb.count()));
    state.counters["allocations"] = static_cast<double>(allocations);
}

void BM_PumperPart(benchmark::State& state)
{
    auto p = made<Pumper>();
    fx1Beside(state, *p);
}

void BM_StereoReverbPart(benchmark::State& state)
{
    auto p = made<StereoReverb>();
    p->setParameter(StereoReverb::kERType, 0.74333334f); // early reflections on, as the riser has them
    fx1Beside(state, *p);
}

void BM_VacuumDelayPart(benchmark::State& state)
{
    auto p = made<VacuumDelay>();
    fx1Beside(state, *p);
}

void BM_VintageTremoloPart(benchmark::State& state)
{
    auto p = made<VintageTremolo>();
    p->setParameter(VintageTremolo::kShape, static_cast<float>(state.range(0)));
    fx1Beside(state, *p);
}

void BM_TapeDelayPart(benchmark::State& state)
{
    auto p = made<TapeDelay>();
    p->setParameter(TapeDelay::kWow, 0.5f);
    fx1Beside(state, *p);
}

void BM_PhaserPart(benchmark::State& state)
{
    auto p = made<Phaser>();
    p->setParameter(Phaser::kPoles, static_cast<float>(state.range(0)) / 3.0f);
    fx1Beside(state, *p);
}

// The shared 60 s noise run, with denormals flushed as on the audio thread.
template <class Part> void fx1SixtySeconds(benchmark::State& state, Part& part)
{
    const ulvo::DenormalGuard denormals;
    sixtySeconds(state, part);
}

void BM_VintageTremolo60sNoise(benchmark::State& state)
{
    auto p = made<VintageTremolo>();
    p->setParameter(VintageTremolo::kShape, 0.0f);
    fx1SixtySeconds(state, *p);
}

void BM_Phaser60sNoise(benchmark::State& state)
{
    auto p = made<Phaser>();
    fx1SixtySeconds(state, *p);
}

void BM_StereoReverb60sNoise(benchmark::State& state)
{
    auto p = made<StereoReverb>();
    fx1SixtySeconds(state, *p);
}

void BM_SoxTremolo60sNoise(benchmark::State& state)
{
    runSox(state, { "tremolo", "4.6", "75" });
}

void BM_SoxPhaser60sNoise(benchmark::State& state)
{
    runSox(state, { "phaser", "0.8", "0.74", "3", "0.4", "0.5", "-t" });
}

void BM_SoxReverb60sNoise(benchmark::State& state)
{
    runSox(state, { "reverb", "50", "50", "100" });
}

} // namespace

BENCHMARK(BM_PumperPart);
BENCHMARK(BM_StereoReverbPart);
BENCHMARK(BM_VacuumDelayPart);
BENCHMARK(BM_VintageTremoloPart)->Arg(0)->Arg(1);
BENCHMARK(BM_TapeDelayPart);
BENCHMARK(BM_PhaserPart)->Arg(2);
BENCHMARK(BM_VintageTremolo60sNoise)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SoxTremolo60sNoise)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Phaser60sNoise)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SoxPhaser60sNoise)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StereoReverb60sNoise)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SoxReverb60sNoise)->Unit(benchmark::kMillisecond)->UseRealTime();
