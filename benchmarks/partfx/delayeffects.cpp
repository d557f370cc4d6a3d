// The echo and reverb parts beside the delay per 512 stereo frames, beside
// the one-biquad reference, with each block's share of its 11.6 ms period at
// 44.1 kHz (the "blockPercent" counter; aims: DynamicDelay under 0.5 %,
// NonLinearReverb and MultiTapDelay under 1 %, FilterTapDelay with its eight
// band-pass taps under 1.5 %), and the plain Delay on the same rig for
// comparison.
#include "effectbench.h"

#include "soundengine/parts/effects/delay.h"
#include "soundengine/parts/effects/dynamicdelay.h"
#include "soundengine/parts/effects/filtertapdelay.h"
#include "soundengine/parts/effects/multitapdelay.h"
#include "soundengine/parts/effects/nonlinearreverb.h"

#include <memory>

// A named namespace: the program is built in batches beside the other effects' files.
namespace delayfxbench
{

using namespace benchdsp;
using namespace partfxbench;

void BM_DelayStereoBesideOneBiquad(benchmark::State& state)
{
    auto p = made<Delay>({ { Delay::kMode, 0.5f } });
    besideWithBlockShare(state, *p);
}

void BM_DynamicDelayStereoBesideOneBiquad(benchmark::State& state)
{
    auto p = made<DynamicDelay>({ { DynamicDelay::kMode, 0.5f } });
    besideWithBlockShare(state, *p);
}

void BM_DynamicDelayMonoBesideOneBiquad(benchmark::State& state)
{
    auto p = made<DynamicDelay>({});
    besideWithBlockShare(state, *p);
}

void BM_NonLinearReverbGatedBesideOneBiquad(benchmark::State& state)
{
    auto p = made<NonLinearReverb>({});
    besideWithBlockShare(state, *p);
}

void BM_NonLinearReverbReverseBesideOneBiquad(benchmark::State& state)
{
    auto p = made<NonLinearReverb>({ { NonLinearReverb::kShape, 1.0f } });
    besideWithBlockShare(state, *p);
}

void BM_MultiTapDelayBesideOneBiquad(benchmark::State& state)
{
    auto p = made<MultiTapDelay>({});
    besideWithBlockShare(state, *p);
}

// The defaults: eight band-pass taps, feedback on; then with the delay and
// cutoff modulations running as well.
void BM_FilterTapDelayEightTapsBesideOneBiquad(benchmark::State& state)
{
    auto p = made<FilterTapDelay>({});
    besideWithBlockShare(state, *p);
}

void BM_FilterTapDelayModulatedBesideOneBiquad(benchmark::State& state)
{
    auto p = made<FilterTapDelay>({ { FilterTapDelay::kModMode, 0.2f }, { FilterTapDelay::kModDepth, 0.4f },
        { FilterTapDelay::kCutoffDepth, 0.5f } });
    besideWithBlockShare(state, *p);
}

BENCHMARK(BM_DelayStereoBesideOneBiquad);
BENCHMARK(BM_DynamicDelayStereoBesideOneBiquad);
BENCHMARK(BM_DynamicDelayMonoBesideOneBiquad);
BENCHMARK(BM_NonLinearReverbGatedBesideOneBiquad);
BENCHMARK(BM_NonLinearReverbReverseBesideOneBiquad);
BENCHMARK(BM_MultiTapDelayBesideOneBiquad);
BENCHMARK(BM_FilterTapDelayEightTapsBesideOneBiquad);
BENCHMARK(BM_FilterTapDelayModulatedBesideOneBiquad);

} // namespace delayfxbench
