// The pumper, stereo reverb, vacuum delay, vintage tremolo, tape delay and
// phaser per 512 stereo frames beside the one-biquad reference ("ratio"),
// with their share of the 11.6 ms period of such a block at 44.1 kHz
// ("periodPct"; aims: pumper and tremolo 0.2 %, vacuum delay 0.3 %, phaser
// with six poles 0.5 %, tape delay 1 %, stereo reverb 2 %), and the tremolo,
// phaser and reverb per 60 s of stereo noise beside sox's tremolo, phaser
// and reverb.
#include "../mixerdsp/onebiquad.h"

#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/parts/effects/phaser.h"
#include "soundengine/parts/effects/stereoreverb.h"
#include "soundengine/parts/effects/tapedelay.h"
#include "soundengine/parts/effects/vacuumdelay.h"
#include "soundengine/parts/effects/vintagetremolo.h"
#include "soundengine/parts/pumper.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace
{

using namespace benchdsp;

constexpr float kFx1Rate = 44100.0f;
constexpr int kFx1NoiseSeconds = 60;

qkStreamInfo& fx1Stream()
{
    static qkStreamInfo info = [] {
        qkStreamInfo i;
        i.setSampleRate(kFx1Rate);
        i.setMaxFrames(static_cast<int>(kFrames));
        (void)i.setTempo(120.0);
        return i;
    }();
    return info;
}

template <class Part> std::unique_ptr<Part> made()
{
    auto part = std::make_unique<Part>();
    part->prepare(kFx1Rate);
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
    state.counters["periodPct"] = 100.0 * perBlock / (static_cast<double>(kFrames) / kFx1Rate);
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

// 60 s of stereo noise through a part in 512-frame blocks.
template <class Part> void fx1SixtySeconds(benchmark::State& state, Part& part)
{
    const Pair in = noise();
    Pair out;
    float* i[2] = { const_cast<float*>(in.left.data()), const_cast<float*>(in.right.data()) };
    const long blocks = static_cast<long>(kFx1Rate) * kFx1NoiseSeconds / static_cast<long>(kFrames);
    const ulvo::DenormalGuard denormals;
    for (auto _ : state) {
        for (long b = 0; b < blocks; ++b) {
            long flags = 0;
            part.render(i, out.ptrs, static_cast<long>(kFrames), flags, 0);
        }
        benchmark::DoNotOptimize(out.left.data());
    }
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

// sox on the same length of noise (written once), to the null output.
class Fx1SoxNoise
{
public:
    static const Fx1SoxNoise& get()
    {
        static const Fx1SoxNoise noise;
        return noise;
    }
    QString file() const { return m_folder.filePath(QStringLiteral("noise.wav")); }

private:
    Fx1SoxNoise()
    {
        QProcess sox;
        sox.start(QStringLiteral("/usr/bin/sox"),
            { "-n", "-r", "44100", "-c", "2", "-b", "32", "-e", "floating-point", file(), "synth",
                QString::number(kFx1NoiseSeconds), "whitenoise", "vol", "0.5" });
        sox.waitForFinished(120000);
    }
    QTemporaryDir m_folder;
};

void fx1Sox(benchmark::State& state, const QStringList& effect)
{
    const Fx1SoxNoise& noise = Fx1SoxNoise::get();
    const QStringList arguments
        = QStringList { "-q", noise.file(), "-b", "32", "-e", "floating-point", "-t", "null", "-" } + effect;
    for (auto _ : state) {
        QProcess sox;
        sox.start(QStringLiteral("/usr/bin/sox"), arguments);
        if (!sox.waitForFinished(120000) || sox.exitCode() != 0) {
            state.SkipWithError("sox failed");
            return;
        }
    }
}

void BM_SoxTremolo60sNoise(benchmark::State& state)
{
    fx1Sox(state, { "tremolo", "4.6", "75" });
}

void BM_SoxPhaser60sNoise(benchmark::State& state)
{
    fx1Sox(state, { "phaser", "0.8", "0.74", "3", "0.4", "0.5", "-t" });
}

void BM_SoxReverb60sNoise(benchmark::State& state)
{
    fx1Sox(state, { "reverb", "50", "50", "100" });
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
