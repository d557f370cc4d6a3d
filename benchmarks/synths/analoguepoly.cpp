// The analogue poly synth per 512 stereo frames at 44.1 kHz: one voice with
// the quad oscillators and the doubling, and the part's eight, beside the
// one-biquad reference, against the period of a 512-frame block (11.6 ms).
// Aims: one voice under 0.5 %, eight under 4 %. Counters as the voice synth
// base's benchmark.
#include "../mixerdsp/onebiquad.h"
#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/zqnoteon.h"
#include "soundengine/parts/synths/analoguepoly.h"

#include <memory>

namespace analoguepolybench
{

using namespace benchdsp;
constexpr double kPeriodUs = 1e6 * static_cast<double>(kFrames) / 44100.0;

void BM_AnaloguePolyVoicesBesideOneBiquad(benchmark::State& state)
{
    (void)ZqVoiceManager::setMaxVoiceBytes(
        std::max(AnaloguePoly::voiceBytes(), static_cast<int>(ZqVoiceManager::kDefaultVoiceBytes)));
    const int voices = static_cast<int>(state.range(0));
    qkStreamInfo info;
    info.setSampleRate(44100.0f);
    info.setMaxFrames(static_cast<int>(kFrames));
    ZqVoiceManager manager;
    auto part = std::make_unique<AnaloguePoly>(nullptr, &info, &manager);
    part->setParameter(AnaloguePoly::Osc1Quad, 1.0f);
    part->setParameter(AnaloguePoly::Osc2Quad, 1.0f);
    part->setParameter(AnaloguePoly::LpfCutoff, 0.7f);
    part->setParameter(AnaloguePoly::LpfReso, 0.3f);
    for (int v = 0; v < voices; ++v)
        (void)part->midi(ZqNoteOn::fromMidi(48 + 3 * v, 100).bytes());
    Pair out;
    Pair ref;
    const Pair in = noise();
    float* i[2] = { const_cast<float*>(in.left.data()), const_cast<float*>(in.right.data()) };
    OneBiquad biquad;
    float* none[2] = { nullptr, nullptr };
    const auto render = [&] {
        long flags = 0;
        part->render(none, out.ptrs, static_cast<long>(kFrames), flags, 0);
        benchmark::DoNotOptimize(out.left.data());
    };
    render();
    Clock::duration partTime {}, referenceTime {};
    long blocks = 0, allocations = 0, lockWaits = 0;
    const ulvo::DenormalGuard denormals;
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        {
            ulvo::RealtimeScope scope;
            for (int k = 0; k < 8; ++k)
                render();
            allocations += scope.counts().allocations;
            lockWaits += scope.counts().lockWaits;
        }
        const Clock::time_point t1 = Clock::now();
        for (int k = 0; k < 8; ++k)
            biquad.run(i, ref.ptrs);
        referenceTime += Clock::now() - t1;
        partTime += t1 - t0;
        blocks += 8;
        benchmark::DoNotOptimize(ref.left.data());
        benchmark::ClobberMemory();
    }
    const double us = std::chrono::duration<double, std::micro>(partTime).count() / static_cast<double>(blocks);
    const double refUs = std::chrono::duration<double, std::micro>(referenceTime).count() / static_cast<double>(blocks);
    state.counters["voices"] = static_cast<double>(part->numVoices());
    state.counters["usPerBlock"] = us;
    state.counters["refUsPerBlock"] = refUs;
    state.counters["budgetPercent"] = 100.0 * us / kPeriodUs;
    state.counters["allocations"] = static_cast<double>(allocations);
    state.counters["lockWaits"] = static_cast<double>(lockWaits);
}

} // namespace analoguepolybench

using namespace analoguepolybench;

BENCHMARK(BM_AnaloguePolyVoicesBesideOneBiquad)->Arg(1)->Arg(8);
