// The effect parts IV per 512 stereo frames beside the one-biquad reference,
// with each block's share of its 11.6 ms period at 44.1 kHz (the
// "blockPercent" counter; aims: SafetyLimiter under 0.3 %).
#include "effectbench.h"

#include "soundengine/parts/effects/safetylimiter.h"

#include <memory>

// A named namespace: the program is built in batches beside the other effects' files.
namespace fx4bench
{

using namespace benchdsp;
using namespace partfxbench;

void BM_SafetyLimiterBesideOneBiquad(benchmark::State& state)
{
    // Both passes run on every block whether or not the envelope exceeds 1.
    auto p = made<SafetyLimiter>({});
    besideWithBlockShare(state, *p);
}

} // namespace fx4bench

BENCHMARK(fx4bench::BM_SafetyLimiterBesideOneBiquad);
