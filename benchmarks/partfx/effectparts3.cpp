// The effect parts III per 512 stereo frames beside the one-biquad
// reference, with each block's share of its 11.6 ms period at 44.1 kHz (the
// "blockPercent" counter; aims: Distortion, TubeDrive and Decimator each
// under 0.3 %, the oversampled VintageFilter and the AmpSimulator (mono,
// stereo) each under 1.5 %, the Vocoder under 3 %),
// and the distortion per 60 s of stereo noise beside sox's overdrive (aim:
// no slower than sox per second of audio).
#include "effectbench.h"

#include "soundengine/parts/effects/ampsimulator.h"
#include "soundengine/parts/effects/decimator.h"
#include "soundengine/parts/effects/distortion.h"
#include "soundengine/parts/effects/fuzzwah.h"
#include "soundengine/parts/effects/tubedrive.h"
#include "soundengine/parts/effects/vintagefilter.h"
#include "soundengine/parts/effects/vocoder.h"

#include <memory>

// A named namespace: the program is built in batches beside the other effects' files.
namespace fx3bench
{

using namespace benchdsp;
using namespace partfxbench;

void BM_DistortionBesideOneBiquad(benchmark::State& state)
{
    auto p = made<Distortion>({ { Distortion::kDrive, 0.8f },
        { Distortion::kMode, static_cast<float>(state.range(0)) * 0.5f }, { Distortion::kStereo, 1.0f } });
    besideWithBlockShare(state, *p);
}

void BM_TubeDriveBesideOneBiquad(benchmark::State& state)
{
    auto p = made<TubeDrive>({ { TubeDrive::kDrive, 0.7f } });
    besideWithBlockShare(state, *p);
}

void BM_FuzzWahBesideOneBiquad(benchmark::State& state)
{
    auto p = made<FuzzWah>({ { FuzzWah::kFuzz, 1.0f }, { FuzzWah::kDrive, 0.7f } });
    besideWithBlockShare(state, *p);
}

void BM_VintageFilterBesideOneBiquad(benchmark::State& state)
{
    auto p = made<VintageFilter>({ { VintageFilter::kResonance, 0.8f }, { VintageFilter::kEnvDepth, 0.8f },
        { VintageFilter::kLfoDepth, 0.5f } });
    besideWithBlockShare(state, *p);
}

void BM_AmpSimulatorBesideOneBiquad(benchmark::State& state)
{
    auto p = made<AmpSimulator>({ { AmpSimulator::kDrive, 0.7f }, { AmpSimulator::kFeedback, 0.5f },
        { AmpSimulator::kCabModel, 0.7f }, { AmpSimulator::kStereo, static_cast<float>(state.range(0)) } });
    besideWithBlockShare(state, *p);
}

// Aim: under 3 % of the block period for Digital (0) and Analog with 24 bands (1).
void BM_VocoderBesideOneBiquad(benchmark::State& state)
{
    auto p = made<Vocoder>({ { Vocoder::kMode, static_cast<float>(state.range(0)) }, { Vocoder::kBands, 1.0f } });
    besideWithBlockShare(state, *p);
}

// Plain and anti-aliased, at a hold of about 9 samples swept by the LFO, with clip.
void BM_DecimatorBesideOneBiquad(benchmark::State& state)
{
    auto p = made<Decimator>({ { Decimator::kAntiAlias, static_cast<float>(state.range(0)) },
        { Decimator::kSampleRate, 0.5f }, { Decimator::kClip, 0.3f }, { Decimator::kLfoDepth, 0.8f } });
    besideWithBlockShare(state, *p);
}

void BM_Distortion60sNoise(benchmark::State& state)
{
    auto p = made<Distortion>({ { Distortion::kDrive, 0.8f }, { Distortion::kStereo, 1.0f } });
    const ulvo::DenormalGuard denormals;
    sixtySeconds(state, *p);
}

void BM_SoxOverdrive60sNoise(benchmark::State& state)
{
    runSox(state, { "overdrive", "20", "20" });
}

} // namespace fx3bench

BENCHMARK(fx3bench::BM_DistortionBesideOneBiquad)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(fx3bench::BM_TubeDriveBesideOneBiquad);
BENCHMARK(fx3bench::BM_FuzzWahBesideOneBiquad);
BENCHMARK(fx3bench::BM_VintageFilterBesideOneBiquad);
BENCHMARK(fx3bench::BM_AmpSimulatorBesideOneBiquad)->Arg(0)->Arg(1);
BENCHMARK(fx3bench::BM_VocoderBesideOneBiquad)->Arg(0)->Arg(1);
BENCHMARK(fx3bench::BM_DecimatorBesideOneBiquad)->Arg(0)->Arg(1);
BENCHMARK(fx3bench::BM_Distortion60sNoise)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(fx3bench::BM_SoxOverdrive60sNoise)->Unit(benchmark::kMillisecond)->UseRealTime();
