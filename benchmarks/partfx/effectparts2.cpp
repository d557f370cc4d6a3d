// The effect parts II per 512 stereo frames beside the one-biquad reference,
// with each block's share of its 11.6 ms period at 44.1 kHz (the
// "blockPercent" counter; aims: TranceGate under 0.3 % in its default
// low-pass mode and in the phaser mode, BeatCutter under 0.5 % with its
// events, the scratches and freezes included, drawn often; SpringReverb
// under 2 %; RotarySpeaker under 1 % in both cabinet models;
// VintageChorus under 0.3 %, VintageFlanger and VintagePhaser under 0.5 %).
#include "effectbench.h"

#include "soundengine/parts/effects/beatcutter.h"
#include "soundengine/parts/effects/rotaryspeaker.h"
#include "soundengine/parts/effects/springreverb.h"
#include "soundengine/parts/effects/trancegate.h"
#include "soundengine/parts/effects/vintagechorus.h"
#include "soundengine/parts/effects/vintagephaser.h"

#include <initializer_list>
#include <memory>
#include <utility>

// A named namespace: the program is built in batches beside the other effects' files.
namespace fx2bench
{

using namespace benchdsp;
using namespace partfxbench;

// Its own stream, moved on after every block: the step clocks trigger as in a playing deck.
qkStreamInfo& movingStream()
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

template <class Part> struct Moving {
    void render(float** in, float** out, long frames, long& flags, long offset) noexcept
    {
        part->render(in, out, frames, flags, offset);
        (void)movingStream().updateCurrentBeat(static_cast<int>(frames));
    }
    std::unique_ptr<Part> part;
};

template <class Part> Moving<Part> moving(std::initializer_list<std::pair<long, float>> values)
{
    auto part = std::make_unique<Part>();
    part->prepare(kRate);
    for (const auto& [index, value] : values)
        part->setParameter(index, value);
    part->reset(&movingStream());
    return Moving<Part> { std::move(part) };
}

void BM_TranceGateBesideOneBiquad(benchmark::State& state)
{
    auto p = moving<TranceGate>({ { TranceGate::kLfoMod, 0.5f } });
    (void)p.part->setData(TranceGatePatterns::kLoadPresetsId, nullptr, 0);
    p.part->setParameter(TranceGate::kPattern, 21.0f / 31.0f);
    besideWithBlockShare(state, p);
}

void BM_TranceGatePhaserBesideOneBiquad(benchmark::State& state)
{
    auto p = moving<TranceGate>({ { TranceGate::kFilterMode, 1.0f }, { TranceGate::kLfoMod, 0.5f } });
    besideWithBlockShare(state, p);
}

void BM_BeatCutterBesideOneBiquad(benchmark::State& state)
{
    auto p = moving<BeatCutter>({ { BeatCutter::kRepeat, 0.6f }, { BeatCutter::kReorder, 0.6f },
        { BeatCutter::kGate, 0.5f }, { BeatCutter::kScratch, 0.5f }, { BeatCutter::kFreeze, 0.5f } });
    besideWithBlockShare(state, p);
}

void BM_SpringReverbBesideOneBiquad(benchmark::State& state)
{
    auto p = made<SpringReverb>({ { SpringReverb::kWidth, 0.5f } });
    besideWithBlockShare(state, *p);
}

void BM_RotarySpeakerBesideOneBiquad(benchmark::State& state)
{
    auto p = made<RotarySpeaker>({});
    besideWithBlockShare(state, *p);
}

void BM_RotarySpeakerModelBBesideOneBiquad(benchmark::State& state)
{
    auto p = made<RotarySpeaker>({ { RotarySpeaker::kModel, 1.0f } });
    besideWithBlockShare(state, *p);
}

void BM_VintageChorusBesideOneBiquad(benchmark::State& state)
{
    auto p = made<VintageChorus>({ { VintageChorus::kFeedback, 0.5f } });
    besideWithBlockShare(state, *p);
}

void BM_VintageFlangerBesideOneBiquad(benchmark::State& state)
{
    auto p = made<VintageFlanger>({ { VintageFlanger::kDepth, 0.8f } });
    besideWithBlockShare(state, *p);
}

void BM_VintagePhaserBesideOneBiquad(benchmark::State& state)
{
    auto p = made<VintagePhaser>({ { VintagePhaser::kFeedback, 0.5f } });
    besideWithBlockShare(state, *p);
}

void BM_VintagePhaserTronBesideOneBiquad(benchmark::State& state)
{
    auto p = made<VintagePhaser>({ { VintagePhaser::kModel, 1.0f }, { VintagePhaser::kFeedback, 0.5f } });
    besideWithBlockShare(state, *p);
}

} // namespace fx2bench

BENCHMARK(fx2bench::BM_TranceGateBesideOneBiquad);
BENCHMARK(fx2bench::BM_TranceGatePhaserBesideOneBiquad);
BENCHMARK(fx2bench::BM_BeatCutterBesideOneBiquad);
BENCHMARK(fx2bench::BM_SpringReverbBesideOneBiquad);
BENCHMARK(fx2bench::BM_RotarySpeakerBesideOneBiquad);
BENCHMARK(fx2bench::BM_RotarySpeakerModelBBesideOneBiquad);
BENCHMARK(fx2bench::BM_VintageChorusBesideOneBiquad);
BENCHMARK(fx2bench::BM_VintageFlangerBesideOneBiquad);
BENCHMARK(fx2bench::BM_VintagePhaserBesideOneBiquad);
BENCHMARK(fx2bench::BM_VintagePhaserTronBesideOneBiquad);
