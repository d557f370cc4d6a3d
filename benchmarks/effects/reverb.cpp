// The stereo reverb per 512 stereo frames beside the one-biquad reference.
#include "../mixerdsp/onebiquad.h"

#include "engine/effects/vantorstereoreverb.h"

#include "soundengine/framework/qkstreaminfo.h"

#include <memory>

namespace
{

using namespace benchdsp;

struct ReverbBlock {
    explicit ReverbBlock(bool earlyReflections)
        : block(new VantorEffectDsp(std::make_unique<VantorStereoReverbAlgo>()))
    {
        info.setSampleRate(44100.0f);
        info.setMaxFrames(1024);
        VantorStereoReverbAlgo& algo = *static_cast<VantorStereoReverbAlgo*>(block->algo());
        algo.setParameter(VantorStereoReverbAlgo::kMix, 0.6f);
        algo.setParameter(VantorStereoReverbAlgo::kERType, earlyReflections ? 12.0f / 15.0f : 0.0f); // "Church"
        algo.setParameter(VantorStereoReverbAlgo::kRTimeMain, 0.8f);
        block->reset(&info);
    }
    void render(float** in, float** out) noexcept
    {
        long flags = 0;
        block->audio(2, in, 2, out, kFrames, flags, 0);
    }
    qkStreamInfo info;
    ulvo::refptr<VantorEffectDsp> block;
};

void BM_ReverbBesideOneBiquad(benchmark::State& state)
{
    ReverbBlock reverb(state.range(0) != 0);
    besideOneBiquad(state, [&](float** in, float** out) { reverb.render(in, out); });
    state.SetLabel(state.range(0) != 0 ? "Church" : "no early reflections");
}

// Every block a reset to the stream first, as after a stream change.
void BM_ReverbResetBesideOneBiquad(benchmark::State& state)
{
    ReverbBlock reverb(true);
    besideOneBiquad(state, [&](float** in, float** out) {
        (void)reverb.block->reset(&reverb.info);
        reverb.render(in, out);
    });
}

} // namespace

BENCHMARK(BM_ReverbBesideOneBiquad)->Arg(0)->Arg(1);
BENCHMARK(BM_ReverbResetBesideOneBiquad);
