// The effect parts II per 512 stereo frames beside the one-biquad reference,
// with each block's share of its 11.6 ms period at 44.1 kHz (the
// "blockPercent" counter; aims: TranceGate under 0.3 % in its default
// low-pass mode and in the phaser mode).
#include "effectbench.h"

#include "soundengine/parts/effects/trancegate.h"

#include <memory>

// A named namespace: the program is built in batches beside the other effects' files.
namespace fx2bench
{

using namespace benchdsp;
using namespace partfxbench;

void BM_TranceGateBesideOneBiquad(benchmark::State& state)
{
    auto p = made<TranceGate>({ { TranceGate::kLfoMod, 0.5f } });
    (void)p->setData(TranceGatePatterns::kLoadPresetsId, nullptr, 0);
    p->setParameter(TranceGate::kPattern, 21.0f / 31.0f);
    besideWithBlockShare(state, *p);
}

void BM_TranceGatePhaserBesideOneBiquad(benchmark::State& state)
{
    auto p = made<TranceGate>({ { TranceGate::kFilterMode, 1.0f }, { TranceGate::kLfoMod, 0.5f } });
    besideWithBlockShare(state, *p);
}

} // namespace fx2bench

BENCHMARK(fx2bench::BM_TranceGateBesideOneBiquad);
BENCHMARK(fx2bench::BM_TranceGatePhaserBesideOneBiquad);
