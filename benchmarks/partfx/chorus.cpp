// The chorus part per 512 stereo frames beside the one-biquad reference,
// against the period of a 512-frame block at 44.1 kHz (11.6 ms).
#include "../mixerdsp/onebiquad.h"

#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/parts/effects/chorus.h"

namespace
{

using namespace benchdsp;

void BM_ChorusBesideOneBiquad(benchmark::State& state)
{
    qkStreamInfo info;
    info.setSampleRate(44100.0f);
    Chorus chorus;
    chorus.prepare(44100.0f);
    chorus.setParameter(Chorus::kFeedback, 0.5f);
    chorus.setParameter(Chorus::kDepth, 0.6f);
    chorus.reset(&info);
    besideOneBiquad(state, [&](float** in, float** out) {
        long flags = 0;
        chorus.render(in, out, static_cast<long>(kFrames), flags, 0);
    });
}

} // namespace

BENCHMARK(BM_ChorusBesideOneBiquad);
