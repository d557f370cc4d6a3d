// The effect parts IV per 512 stereo frames beside the one-biquad reference,
// with each block's share of its 11.6 ms period at 44.1 kHz (the
// "blockPercent" counter; aims: SafetyLimiter and ThreeBandEQ each under
// 0.3 %, StereoWidth in each of its modes and Vinyl under 0.5 %, GrainCloud
// with eight grains and TalkBox under 1.5 %, Spectral under 2 %), and the
// equaliser per 60 s of stereo noise beside sox with the same three sections
// (a bass shelf, an equalizer band and a treble shelf; aim: no slower than sox
// per second of audio).
#include "effectbench.h"

#include "soundengine/parts/effects/graincloud.h"
#include "soundengine/parts/effects/safetylimiter.h"
#include "soundengine/parts/effects/spectral.h"
#include "soundengine/parts/effects/stereowidth.h"
#include "soundengine/parts/effects/talkbox.h"
#include "soundengine/parts/effects/threebandeq.h"
#include "soundengine/parts/effects/vinyl.h"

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

// +9 dB low shelf at 141 Hz, -9 dB mid at 800 Hz, +9 dB high shelf at 6.3 kHz.
std::unique_ptr<ThreeBandEQ> threeBands()
{
    return made<ThreeBandEQ>(
        { { ThreeBandEQ::kLowGain, 0.8f }, { ThreeBandEQ::kMidGain, 0.2f }, { ThreeBandEQ::kHighGain, 0.8f } });
}

void BM_ThreeBandEQBesideOneBiquad(benchmark::State& state)
{
    auto p = threeBands();
    besideWithBlockShare(state, *p);
}

void BM_StereoWidthBesideOneBiquad(benchmark::State& state)
{
    // Mode 0, 0.5, 1: Adjust, Comb, Phase; the right channel 4 ms late.
    auto p = made<StereoWidth>({ { StereoWidth::kMode, static_cast<float>(state.range(0)) * 0.5f },
        { StereoWidth::kWidth, 0.8f }, { StereoWidth::kDelay, 0.7f } });
    besideWithBlockShare(state, *p);
}

void BM_ThreeBandEQ60sNoise(benchmark::State& state)
{
    auto p = threeBands();
    const ulvo::DenormalGuard denormals;
    sixtySeconds(state, *p);
}

void BM_SoxThreeBands60sNoise(benchmark::State& state)
{
    runSox(state, { "bass", "+9", "141", "equalizer", "800", "1q", "-9", "treble", "+9", "6300" });
}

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

BENCHMARK(fx4bench::BM_SafetyLimiterBesideOneBiquad);
BENCHMARK(fx4bench::BM_ThreeBandEQBesideOneBiquad);
BENCHMARK(fx4bench::BM_StereoWidthBesideOneBiquad)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(fx4bench::BM_ThreeBandEQ60sNoise)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(fx4bench::BM_SoxThreeBands60sNoise)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(fx4bench::BM_VinylBesideOneBiquad);
BENCHMARK(fx4bench::BM_GrainCloudEightGrainsBesideOneBiquad);
BENCHMARK(fx4bench::BM_SpectralDissolveBesideOneBiquad);
BENCHMARK(fx4bench::BM_TalkBoxBesideOneBiquad);
