// The utility parts per 512 stereo frames beside the one-biquad reference,
// with each block's share of its 11.6 ms period at 44.1 kHz (the
// "blockPercent" counter; aims: the Metronome (a click started in every
// block, the stream standing still), the TuningReference and the
// Oscilloscope each under 0.3 %, the ChordDisplay, whose 2048-point
// transform comes once per 6144 frames, under 1.5 % on average).
#include "effectbench.h"

#include "soundengine/parts/effects/utility/chorddisplay.h"
#include "soundengine/parts/effects/utility/metronome.h"
#include "soundengine/parts/effects/utility/oscilloscope.h"
#include "soundengine/parts/effects/utility/tuningreference.h"

// A named namespace: the program is built in batches beside the other effects' files.
namespace utilitybench
{

using namespace benchdsp;
using namespace partfxbench;

void BM_MetronomeBesideOneBiquad(benchmark::State& state)
{
    auto p = made<Metronome>({ { Metronome::kOn, 1.0f } });
    besideWithBlockShare(state, *p);
}

void BM_TuningReferenceBesideOneBiquad(benchmark::State& state)
{
    auto p = made<TuningReference>({ { TuningReference::kOn, 1.0f } });
    besideWithBlockShare(state, *p);
}

void BM_ChordDisplayBesideOneBiquad(benchmark::State& state)
{
    auto p = made<ChordDisplay>({});
    besideWithBlockShare(state, *p);
}

void BM_OscilloscopeBesideOneBiquad(benchmark::State& state)
{
    auto p = made<Oscilloscope>({});
    besideWithBlockShare(state, *p);
}

} // namespace utilitybench

BENCHMARK(utilitybench::BM_MetronomeBesideOneBiquad);
BENCHMARK(utilitybench::BM_TuningReferenceBesideOneBiquad);
BENCHMARK(utilitybench::BM_ChordDisplayBesideOneBiquad);
BENCHMARK(utilitybench::BM_OscilloscopeBesideOneBiquad);
