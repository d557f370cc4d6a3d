// The analogue poly synth per 512 stereo frames at 44.1 kHz: one voice with
// the quad oscillators and the doubling, and the part's eight, beside the
// one-biquad reference, against the period of a 512-frame block (11.6 ms).
// Aims: one voice under 0.5 %, eight under 4 %. Counters as the voice synth
// base's benchmark.
#include "synthbench.h"
#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/zqnoteon.h"
#include "soundengine/parts/synths/analoguepoly.h"

#include <memory>

namespace analoguepolybench
{

using namespace benchdsp;
using namespace synthbench;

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
    float* none[2] = { nullptr, nullptr };
    const auto render = [&] {
        long flags = 0;
        part->render(none, out.ptrs, static_cast<long>(kFrames), flags, 0);
        benchmark::DoNotOptimize(out.left.data());
    };
    BlockTiming timing;
    timeBlocks(state, timing, render);
    timing.report(state, static_cast<double>(part->numVoices()));
}

} // namespace analoguepolybench

using namespace analoguepolybench;

BENCHMARK(BM_AnaloguePolyVoicesBesideOneBiquad)->Arg(1)->Arg(8);
