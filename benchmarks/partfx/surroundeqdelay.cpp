// The surround equaliser with every section in (24 dB cuts, four boosted
// bands, an output gain) and the surround multi-tap delay (five taps, some to
// the rear, feedback on) on a six-channel 512-frame block, beside the
// one-biquad stereo reference: "blockPercent" is the part's share of the
// block's 11.6 ms period at 44.1 kHz (aim: under 1.5 % each).
#include "effectbench.h"

#include "soundengine/parts/effects/surround/multitapsurround.h"
#include "soundengine/parts/effects/surround/surroundparametriceq.h"

#include <random>
#include <vector>

namespace
{

using namespace partfxbench;

// A part's render on eight buffers as a patch hands them (six carrying
// noise), timed beside the reference.
template <class Part> void sixChannelsBesideOneBiquad(benchmark::State& state, Part& part)
{
    std::vector<std::vector<float>> in(8, std::vector<float>(benchdsp::kFrames, 0.0f));
    std::vector<std::vector<float>> out = in;
    std::mt19937 generator(11);
    std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
    for (int c = 0; c < 6; ++c)
        for (float& s : in[static_cast<size_t>(c)])
            s = uniform(generator);
    float* inputs[8] {};
    float* outputs[8] {};
    for (size_t c = 0; c < 8; ++c) {
        inputs[c] = in[c].data();
        outputs[c] = out[c].data();
    }
    using benchdsp::Clock;
    Clock::duration spent {};
    long blocks = 0;
    benchdsp::besideOneBiquad(state, [&](float**, float**) {
        const Clock::time_point t0 = Clock::now();
        long flags = SurroundParametricEQ::kFiveChannelLayout | 0x400000;
        part.render(inputs, outputs, static_cast<long>(benchdsp::kFrames), flags, 0);
        spent += Clock::now() - t0;
        ++blocks;
        benchmark::DoNotOptimize(outputs[4][0]);
    });
    const double ns
        = std::chrono::duration<double, std::nano>(spent).count() / static_cast<double>(std::max(1L, blocks));
    state.counters["blockPercent"] = 100.0 * ns / kBlockPeriodNs;
}

void BM_SurroundParametricEQAllSectionsBesideOneBiquad(benchmark::State& state)
{
    auto e = made<SurroundParametricEQ>(
        { { ParametricEQ::kLowGain, 0.7f }, { ParametricEQ::kLowMidGain, 0.7f }, { ParametricEQ::kHighMidGain, 0.7f },
            { ParametricEQ::kHighGain, 0.7f }, { ParametricEQ::kLowCutIn, 1.0f }, { ParametricEQ::kHighCutIn, 1.0f },
            { ParametricEQ::kLowCutType, 1.0f }, { ParametricEQ::kHighCutType, 1.0f }, { ParametricEQ::kGain, 0.6f } });
    sixChannelsBesideOneBiquad(state, *e);
}

void BM_MultiTapSurroundBesideOneBiquad(benchmark::State& state)
{
    auto d = made<MultiTapSurround>({ { MultiTapSurround::kTap1 + 4, 0.5f }, { MultiTapSurround::kTap1 + 14, 1.0f },
        { MultiTapSurround::kHighCut, 0.6f }, { MultiTapSurround::kLowCut, 0.3f } });
    sixChannelsBesideOneBiquad(state, *d);
}

} // namespace

BENCHMARK(BM_SurroundParametricEQAllSectionsBesideOneBiquad);
BENCHMARK(BM_MultiTapSurroundBesideOneBiquad);
