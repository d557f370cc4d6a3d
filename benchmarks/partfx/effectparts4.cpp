// The effect parts IV per 512 stereo frames beside the one-biquad
// reference, with each block's share of its 11.6 ms period at 44.1 kHz (the
// "blockPercent" counter; aims: Vinyl under 0.5 %).
#include "effectbench.h"

#include "soundengine/parts/effects/graincloud.h"
#include "soundengine/parts/effects/spectral.h"
#include "soundengine/parts/effects/talkbox.h"
#include "soundengine/parts/effects/vinyl.h"

#include <memory>

// A named namespace: the program is built in batches beside the other effects' files.
namespace fx4bench
{

using namespace benchdsp;
using namespace partfxbench;

void BM_VinylBesideOneBiquad(benchmark::State& state)
{
    auto p = made<Vinyl>({ { Vinyl::kDrive, 0.5f }, { Vinyl::kDensity, 0.8f }, { Vinyl::kNoise, 0.7f } });
    besideWithBlockShare(state, *p);
}

void BM_GrainCloudEightGrainsBesideOneBiquad(benchmark::State& state)
{
    // 100 Hz ticks of 800 % grains: all eight slots sound, pitched and panned.
    auto p = made<GrainCloud>({ { GrainCloud::kRate, 1.0f }, { GrainCloud::kLength, 1.0f },
        { GrainCloud::kRandomPitch, 1.0f }, { GrainCloud::kRandomPan, 1.0f }, { GrainCloud::kFeedback, 0.5f } });
    besideWithBlockShare(state, *p);
}

void BM_SpectralDissolveBesideOneBiquad(benchmark::State& state)
{
    auto p = made<Spectral>({ { Spectral::kMinLev, 0.3f }, { Spectral::kAttack, 0.3f }, { Spectral::kRelease, 0.5f },
        { Spectral::kDissolve, 0.5f } });
    besideWithBlockShare(state, *p);
}

void BM_TalkBoxBesideOneBiquad(benchmark::State& state)
{
    auto p = made<TalkBox>({ { TalkBox::kLfoDepth, 0.9f }, { TalkBox::kLfoRate, 0.8f }, { TalkBox::kEnvDepth, 0.8f } });
    besideWithBlockShare(state, *p);
}

} // namespace fx4bench

BENCHMARK(fx4bench::BM_VinylBesideOneBiquad);
BENCHMARK(fx4bench::BM_GrainCloudEightGrainsBesideOneBiquad);
BENCHMARK(fx4bench::BM_SpectralDissolveBesideOneBiquad);
BENCHMARK(fx4bench::BM_TalkBoxBesideOneBiquad);
