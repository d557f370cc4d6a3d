// Patches built, rendered and idled as an instance runs them, each against its aim:
// - PatchFromText64: a 64-part patch built from its text. Aim: within one
//   interface frame (16 ms), since a pad deck builds its patch on the main
//   thread while the interface runs. Beside it XmlRead64, the engine's XML
//   reader alone on the same text.
// - BypassedPatches8: one 512-frame block of 8 patches of 8 parts each, every
//   part bypassed. Aim: under 0.5 % of the block's 11.6 ms period at 44.1 kHz
//   (58 µs). Beside it CopyBlocks8, copying the 8 stereo blocks once.
// - InstanceRender8: the same 8 patches in the slots of an instance, one
//   512-frame block through the instance's render (the stream manager's
//   mapping and fold around the patches). Same aim as BypassedPatches8,
//   which it stands beside.
// - InstanceIdle8: the instance's idle pass over 8 patches. Aim: under 0.1 ms,
//   as it shares the engine's 35 ms idle tick. Beside it PatchIdle8, the
//   8 patches' own idle steps without the instance.
#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/zqinstance.h"
#include "soundengine/framework/zqpartfactory.h"
#include "soundengine/framework/zqpatch.h"
#include "soundengine/framework/zqstreammanager.h"
#include "soundengine/framework/zqxml.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{

std::string partsText(int parts)
{
    std::string text = "<ZqPatch>";
    for (int i = 0; i < parts; ++i)
        text += "<ZqPart Type='ZqPart' Name='part" + std::to_string(i) + "'/>";
    text += "<Level>0.6</Level><ZqAssign Source='CC20' Dest='Pan'/></ZqPatch>";
    return text;
}

void PatchFromText64(benchmark::State& state)
{
    const std::string text = partsText(64);
    for (auto _ : state) {
        std::unique_ptr<ZqPatch> patch
            = ZqPatch::fromText(text.c_str(), static_cast<long>(text.size()), ZqPartFactory::builtIn());
        benchmark::DoNotOptimize(patch.get());
    }
}
BENCHMARK(PatchFromText64)->Unit(benchmark::kMicrosecond);

void XmlRead64(benchmark::State& state)
{
    const std::string text = partsText(64);
    for (auto _ : state) {
        std::unique_ptr<ZqXML> root = ZqXML::readData(text.c_str(), static_cast<int>(text.size()));
        benchmark::DoNotOptimize(root.get());
    }
}
BENCHMARK(XmlRead64)->Unit(benchmark::kMicrosecond);

constexpr int kBlock = 512;

struct EightPatches {
    EightPatches()
    {
        stream.setSampleRate(44100.0f);
        stream.setMaxFrames(kBlock);
        ok = streams.reset(kBlock, 2, 0);
        std::vector<ZqPatch::PartSpec> parts(8, ZqPatch::PartSpec { "ZqPart", "p", 0 });
        for (auto& patch : patches) {
            patch = std::make_unique<ZqPatch>(nullptr, &stream, nullptr, nullptr, &streams);
            ok = ok && patch->setPartTree(parts);
            patch->reset(&stream);
            for (int i = 0; i < 8; ++i)
                patch->setPartParameter(i, ZqPatch::kPartMute, 1.0f);
        }
        for (auto& c : buffers)
            c.assign(kBlock, 0.25f);
        for (int c = 0; c < 2; ++c)
            channels[c] = buffers[static_cast<size_t>(c)].data();
        // Past the fades: every part is bypassed and reset.
        for (int b = 0; b < 16; ++b) {
            render();
            for (auto& patch : patches)
                patch->idle();
        }
    }
    void render()
    {
        for (auto& patch : patches) {
            long flags = qkDSP::kFlagOutputSilent;
            patch->render(nullptr, channels, kBlock, flags, 0);
        }
    }
    qkStreamInfo stream;
    ZqStreamManager streams;
    std::unique_ptr<ZqPatch> patches[8];
    std::vector<float> buffers[ZqStreamManager::kSlots];
    float* channels[ZqStreamManager::kSlots] {};
    bool ok = false;
};

void BypassedPatches8(benchmark::State& state)
{
    EightPatches eight;
    if (!eight.ok) {
        state.SkipWithError("no patches");
        return;
    }
    for (auto _ : state)
        eight.render();
}
BENCHMARK(BypassedPatches8)->Unit(benchmark::kMicrosecond);

void InstanceRender8(benchmark::State& state)
{
    qkStreamInfo stream;
    stream.setSampleRate(44100.0f);
    stream.setMaxFrames(kBlock);
    stream.setNumOutputChannels(2);
    ZqInstance instance(ZqStreamInfo { 2, 2 });
    instance.reset(&stream);
    const std::string text = partsText(8);
    for (int s = 0; s < 8; ++s) {
        std::unique_ptr<ZqPatch> patch = instance.createPatch(text.c_str(), static_cast<long>(text.size()));
        if (!patch) {
            state.SkipWithError("no patch");
            return;
        }
        for (int i = 0; i < 8; ++i)
            patch->setPartParameter(i, ZqPatch::kPartMute, 1.0f);
        if (!instance.setPatchSlot(s, std::move(patch), false, false)) {
            state.SkipWithError("no slot");
            return;
        }
    }
    std::vector<float> left(kBlock), right(kBlock);
    float* outputs[2] = { left.data(), right.data() };
    auto block = [&] {
        long flags = 0;
        instance.render(nullptr, outputs, kBlock, flags, 0);
    };
    // Past the fades: every part is bypassed and reset.
    for (int b = 0; b < 16; ++b) {
        block();
        instance.idlePatches();
    }
    for (auto _ : state) {
        block();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(InstanceRender8)->Unit(benchmark::kMicrosecond);

void CopyBlocks8(benchmark::State& state)
{
    std::vector<float> from(2 * kBlock, 0.25f), to(2 * kBlock);
    for (auto _ : state) {
        for (int p = 0; p < 8; ++p) {
            std::memcpy(to.data(), from.data(), to.size() * sizeof(float));
            benchmark::ClobberMemory();
        }
    }
}
BENCHMARK(CopyBlocks8)->Unit(benchmark::kMicrosecond);

void InstanceIdle8(benchmark::State& state)
{
    ZqInstance instance(ZqStreamInfo { 2, 2 });
    const std::string text = partsText(8);
    for (int s = 0; s < 8; ++s) {
        if (!instance.setPatchSlot(
                s, instance.createPatch(text.c_str(), static_cast<long>(text.size())), true, false)) {
            state.SkipWithError("no slot");
            return;
        }
    }
    instance.renderPatches(kBlock);
    for (auto _ : state)
        instance.idlePatches();
}
BENCHMARK(InstanceIdle8)->Unit(benchmark::kMicrosecond);

void PatchIdle8(benchmark::State& state)
{
    EightPatches eight;
    for (auto _ : state) {
        for (auto& patch : eight.patches)
            patch->idle();
    }
}
BENCHMARK(PatchIdle8)->Unit(benchmark::kMicrosecond);

} // namespace
