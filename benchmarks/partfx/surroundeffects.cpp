// The surround parts on six channels per 512-frame block, beside the
// one-biquad reference, with each block's share of its 11.6 ms period at
// 44.1 kHz (the "blockPercent" counter; aims: the panners and the downmix
// each under 0.3 %). The panners run their auto-rotation, so the matrix is
// rebuilt every control interval.
#include "effectbench.h"

#include "soundengine/parts/effects/surround/stereosurroundpan.h"
#include "soundengine/parts/effects/surround/surrounddownmix.h"
#include "soundengine/parts/effects/surround/surroundpan.h"
#include "soundengine/parts/effects/surround/surroundreverb.h"

#include <random>
#include <vector>

// A named namespace: the program is built in batches beside the other effects' files.
namespace surroundfxbench
{

using namespace benchdsp;
using namespace partfxbench;

// Eight buffers of the block (as a patch hands them), six carrying noise;
// each block is refilled so the parts see fresh input.
template <class Part> void sixChannelBlockShare(benchmark::State& state, Part& part)
{
    using benchdsp::Clock;
    std::vector<std::vector<float>> noise(6, std::vector<float>(kFrames));
    std::mt19937 random(5);
    std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
    for (auto& channel : noise)
        for (float& s : channel)
            s = uniform(random);
    std::vector<std::vector<float>> work(8, std::vector<float>(kFrames, 0.0f));
    float* buffers[8];
    for (int c = 0; c < 8; ++c)
        buffers[c] = work[static_cast<size_t>(c)].data();
    Clock::duration spent {};
    long blocks = 0;
    benchdsp::besideOneBiquad(state, [&](float**, float**) {
        for (int c = 0; c < 6; ++c)
            std::copy(noise[static_cast<size_t>(c)].begin(), noise[static_cast<size_t>(c)].end(), buffers[c]);
        const Clock::time_point t0 = Clock::now();
        long flags = 0x700000;
        part.render(buffers, buffers, static_cast<long>(kFrames), flags, 0);
        spent += Clock::now() - t0;
        ++blocks;
    });
    const double ns
        = std::chrono::duration<double, std::nano>(spent).count() / static_cast<double>(std::max(1L, blocks));
    state.counters["blockPercent"] = 100.0 * ns / kBlockPeriodNs;
}

void BM_SurroundPanSixChannelsBesideOneBiquad(benchmark::State& state)
{
    auto p = made<SurroundPan>(
        { { SurroundPan::kAuto, 1.0f }, { SurroundPan::kMasterDivergence, 0.7f }, { SurroundPan::kLFELevel, 0.5f } });
    sixChannelBlockShare(state, *p);
}

void BM_StereoSurroundPanSixChannelsBesideOneBiquad(benchmark::State& state)
{
    auto p = made<StereoSurroundPan>({ { StereoSurroundPan::kAuto, 1.0f } });
    sixChannelBlockShare(state, *p);
}

void BM_SurroundDownmixSixChannelsBesideOneBiquad(benchmark::State& state)
{
    auto p = made<SurroundDownmix>({});
    sixChannelBlockShare(state, *p);
}

// The surround reverb at its defaults (aim: under 5 % of the block).
void BM_SurroundReverbSixChannelsBesideOneBiquad(benchmark::State& state)
{
    auto p = made<SurroundReverb>({});
    sixChannelBlockShare(state, *p);
}

BENCHMARK(BM_SurroundPanSixChannelsBesideOneBiquad);
BENCHMARK(BM_StereoSurroundPanSixChannelsBesideOneBiquad);
BENCHMARK(BM_SurroundDownmixSixChannelsBesideOneBiquad);
BENCHMARK(BM_SurroundReverbSixChannelsBesideOneBiquad);

} // namespace surroundfxbench
