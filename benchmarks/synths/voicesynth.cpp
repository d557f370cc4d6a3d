// The voice synth base per 512 stereo frames at 44.1 kHz: one and 32 held
// voices of the small sine synth built on it (envelopes, four LFOs, the
// route table and the ramped gains per voice, one sine and a one-pole filter
// as the source), beside the one-biquad reference, against the period of a
// 512-frame block (11.6 ms). Counters: microseconds per block of the synth
// and of the reference, the synth's share of the period in percent, and what
// it allocated and waited for after its first block.
#include "../../Libraries/soundengine/tests/synths/sinesynth.h"
#include "../mixerdsp/onebiquad.h"

#include <memory>

namespace
{

using namespace benchdsp;
constexpr double kPeriodUs = 1e6 * static_cast<double>(kFrames) / 44100.0;

void BM_SynthVoicesBesideOneBiquad(benchmark::State& state)
{
    const int voices = static_cast<int>(state.range(0));
    qkStreamInfo info;
    info.setSampleRate(44100.0f);
    info.setMaxFrames(static_cast<int>(kFrames));
    ZqVoiceManager manager;
    SineSynth synth(nullptr, &info, &manager);
    // Two routes per voice, as a patch would have: LFO 3 to the cutoff, velocity to the level.
    synth.setParameter(SineSynth::kOwn + ZqSynth::kMatrixFirst + 0, ModMatrixRow::P_Source().int2value(3));
    synth.setParameter(SineSynth::kOwn + ZqSynth::kMatrixFirst + 3, ModMatrixRow::P_Dest().int2value(3));
    synth.setParameter(SineSynth::kOwn + ZqSynth::kMatrixFirst + 5, ModMatrixRow::P_Source().int2value(26));
    synth.setParameter(SineSynth::kOwn + ZqSynth::kMatrixFirst + 8, ModMatrixRow::P_Dest().int2value(5));
    synth.setParameter(SineSynth::kOwn + ZqSynth::kCutoff, 0.7f);
    for (int v = 0; v < voices; ++v) {
        const unsigned char on[4] = { 0x90, static_cast<unsigned char>(36 + v), 100, 0 };
        synth.midi(on);
    }
    Pair out, ref;
    const Pair in = noise();
    float* i[2] = { const_cast<float*>(in.left.data()), const_cast<float*>(in.right.data()) };
    OneBiquad biquad;
    long flags = 0;
    synth.render(i, out.ptrs, static_cast<long>(kFrames), flags, 0);
    const ulvo::DenormalGuard denormals;
    Clock::duration ta {}, tb {};
    long blocks = 0;
    long allocations = 0;
    long lockWaits = 0;
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        {
            ulvo::RealtimeScope scope;
            for (int k = 0; k < 8; ++k) {
                flags = 0;
                synth.render(i, out.ptrs, static_cast<long>(kFrames), flags, 0);
            }
            allocations += scope.counts().allocations;
            lockWaits += scope.counts().lockWaits;
        }
        const Clock::time_point t1 = Clock::now();
        for (int k = 0; k < 8; ++k)
            biquad.run(i, ref.ptrs);
        tb += Clock::now() - t1;
        ta += t1 - t0;
        blocks += 8;
        benchmark::DoNotOptimize(out.left.data());
        benchmark::DoNotOptimize(ref.left.data());
        benchmark::ClobberMemory();
    }
    const double synthUs = std::chrono::duration<double, std::micro>(ta).count() / static_cast<double>(blocks);
    const double refUs = std::chrono::duration<double, std::micro>(tb).count() / static_cast<double>(blocks);
    state.counters["voices"] = static_cast<double>(synth.numVoices());
    state.counters["usPerBlock"] = synthUs;
    state.counters["refUsPerBlock"] = refUs;
    state.counters["budgetPercent"] = 100.0 * synthUs / kPeriodUs;
    state.counters["allocations"] = static_cast<double>(allocations);
    state.counters["lockWaits"] = static_cast<double>(lockWaits);
}

} // namespace

BENCHMARK(BM_SynthVoicesBesideOneBiquad)->Arg(1)->Arg(32);
