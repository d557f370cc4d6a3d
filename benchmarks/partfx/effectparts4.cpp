// The effect parts IV per 512 stereo frames beside the one-biquad reference,
// with each block's share of its 11.6 ms period at 44.1 kHz (the
// "blockPercent" counter; aims: SafetyLimiter and ThreeBandEQ each under
// 0.3 %, StereoWidth in each of its modes under 0.5 %), and the equaliser per 60 s of stereo noise beside sox with the
// same three sections (a bass shelf, an equalizer band and a treble shelf; aim: no slower than sox per second of
// audio).
#include "effectbench.h"

#include "soundengine/parts/effects/safetylimiter.h"
#include "soundengine/parts/effects/stereowidth.h"
#include "soundengine/parts/effects/threebandeq.h"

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

} // namespace fx4bench

BENCHMARK(fx4bench::BM_SafetyLimiterBesideOneBiquad);
BENCHMARK(fx4bench::BM_ThreeBandEQBesideOneBiquad);
BENCHMARK(fx4bench::BM_StereoWidthBesideOneBiquad)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(fx4bench::BM_ThreeBandEQ60sNoise)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(fx4bench::BM_SoxThreeBands60sNoise)->Unit(benchmark::kMillisecond)->UseRealTime();
