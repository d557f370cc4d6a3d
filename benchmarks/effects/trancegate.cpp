// The deck effects per 512 stereo frames beside the one-biquad reference of
// the mixer benchmarks, rendered through their per-deck block with the beat
// advancing as in a playing deck.
#include "../mixerdsp/onebiquad.h"

#include "engine/effects/vantortrancegate.h"

#include "soundengine/framework/qkstreaminfo.h"

#include <memory>

namespace
{

using namespace benchdsp;

struct GateBlock {
    explicit GateBlock(int filterMode)
        : block(new VantorEffectDsp(std::make_unique<VantorTranceGateAlgo>()))
    {
        info.setSampleRate(44100.0f);
        info.setTempo(128.0);
        info.setMaxFrames(1024);
        VantorTranceGateAlgo& algo = *static_cast<VantorTranceGateAlgo*>(block->algo());
        (void)algo.setData(TranceGatePatterns::kLoadPresetsId, nullptr, 0);
        algo.setParameter(VantorTranceGateAlgo::kPattern, 20.0f / 31.0f); // "Trance 1"
        algo.setParameter(VantorTranceGateAlgo::kRate, 1.0f); // four steps a beat
        algo.setParameter(VantorTranceGateAlgo::kFilterMode, static_cast<float>(filterMode) / 4.0f);
        algo.setParameter(VantorTranceGateAlgo::kLfoMod, 0.5f);
        algo.setParameter(VantorTranceGateAlgo::kMix, 0.8f);
        block->reset(&info);
    }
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

void BM_TranceGateBesideOneBiquad(benchmark::State& state)
{
    GateBlock gate(static_cast<int>(state.range(0)));
    besideOneBiquad(state, [&](float** in, float** out) { gate.render(in, out); });
    state.SetLabel(state.range(0) == 0 ? "Off" : state.range(0) == 1 ? "LP" : "Phaser");
}

// Every block a reset to the stream first, as after a stream change.
void BM_TranceGateResetBesideOneBiquad(benchmark::State& state)
{
    GateBlock gate(1);
    besideOneBiquad(state, [&](float** in, float** out) {
        (void)gate.block->reset(&gate.info);
        gate.render(in, out);
    });
}

} // namespace

BENCHMARK(BM_TranceGateBesideOneBiquad)->Arg(0)->Arg(1)->Arg(4);
BENCHMARK(BM_TranceGateResetBesideOneBiquad);
