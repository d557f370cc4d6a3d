// The sound-engine instance adapter's audio step on a 1024-frame block at
// 44.1 kHz: the patch rendered into the six render channels, the first pair
// added to the channel's bus, the other two handed to the effect-bypass and
// side-chain receivers. The patch is one part that writes a constant, so
// the figure is the adapter's own cost (the deck's patch adds its parts').
// Aim: under 0.5 % of the block's 23.2 ms period, as it runs on every pad
// deck's channel. The counter "percentOfBlock" is the figure against it.
#include "engine/paddecks/zqvantorinstance.h"

#include "soundengine/framework/zqpartfactory.h"
#include "soundengine/framework/zqpatch.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace
{

constexpr int kFrames = 1024;
constexpr double kBlockPeriodUs = kFrames / 44100.0 * 1e6;

class ConstantSource : public qkDSP
{
public:
    ConstantSource(qkDSP_Parent* parent, qkStreamInfo* info)
        : qkDSP(parent, info)
    {
    }
    void render(float**, float** outputs, long frames, long& flags, long offset) override
    {
        for (long i = offset; i < frames; ++i) {
            outputs[0][i] += 0.25f;
            outputs[1][i] -= 0.25f;
        }
        flags &= ~kFlagOutputSilent;
    }
};

std::unique_ptr<qkDSP> makeSource(qkDSP_Parent* parent, qkStreamInfo* info)
{
    return std::make_unique<ConstantSource>(parent, info);
}

void InstanceAudioBlock(benchmark::State& state)
{
    ZqPartFactory factory;
    factory.registerType("Constant", &makeSource, ZqPartChain::Instrument);
    const ulvo::refptr<ZqVantorInstance> instance(
        new ZqVantorInstance(ZqStreamInfo { 6, 6 }, 10, nullptr, nullptr, &factory));
    const std::string text = "<ZqPatch><ZqPart Type='Constant' Name='c'/></ZqPatch>";
    std::unique_ptr<ZqPatch> patch = instance->createPatch(text.c_str(), static_cast<long>(text.size()));
    if (!patch || !instance->setPatchSlot(0, std::move(patch), false, true)) {
        state.SkipWithError("no patch");
        return;
    }
    qkStreamInfo stream;
    stream.setSampleRate(44100.0f);
    stream.setMaxFrames(kFrames);
    stream.setNumInputChannels(2);
    stream.setNumOutputChannels(2);
    (void)instance->resetBlock(&stream);
    const ulvo::refptr<ulvo::SideChainDsp> bypass(new ulvo::SideChainDsp(1));
    const ulvo::refptr<ulvo::SideChainDsp> sideChain(new ulvo::SideChainDsp(1));
    (void)bypass->reset(&stream);
    (void)sideChain->reset(&stream);
    instance->setFxBypassReceiver(bypass.get());
    instance->setReceiver(sideChain.get());
    std::vector<float> left(kFrames), right(kFrames);
    float* bus[2] = { left.data(), right.data() };
    long status = 0;
    for (auto _ : state) {
        instance->audio(2, bus, 2, bus, kFrames, status, 0);
        benchmark::DoNotOptimize(left.data());
        // The receivers empty their inputs as the channel's chain would.
        bypass->audio(2, bus, 2, bus, kFrames, status, 0);
        sideChain->audio(2, bus, 2, bus, kFrames, status, 0);
    }
    instance->setFxBypassReceiver(nullptr);
    instance->setReceiver(nullptr);
    state.counters["percentOfBlock"]
        = benchmark::Counter(static_cast<double>(state.iterations()) * kBlockPeriodUs * 1e-6 / 100.0,
            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(InstanceAudioBlock);

} // namespace
