// The instance: its parameters and instance XML, patch slots with carried
// parameters, patches fading out and retired one per idle pass, program and
// bank changes, universal SysEx, the CPU budgets and the guard that holds
// the polyphony when a block runs over its budget.
#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/zqinstance.h"
#include "soundengine/framework/zqpatchparameters.h"
#include "soundengine/framework/zqutils.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{

using PP = ZqPatchParameters;

const std::string kPlainPatch = "<ZqPatch><ZqPart Type='ZqPart'/><ZqPart Type='ZqPart'/></ZqPatch>";

std::unique_ptr<ZqPatch> plainPatch(ZqInstance& instance)
{
    return instance.createPatch(kPlainPatch.c_str(), static_cast<long>(kPlainPatch.size() + 1));
}

std::string instanceXml(ZqInstance& instance)
{
    long size = 0;
    const char* text = instance.getData(ZqInstance::kInstanceXmlId, size);
    return text ? std::string(text, static_cast<size_t>(size)) : std::string();
}

class ProgramRecorder : public ZqInstance
{
public:
    using ZqInstance::ZqInstance;
    void midiProgramChange(int channel, int bank, int program, bool same) override
    {
        changes.push_back({ channel, bank, program, same });
    }
    struct Change {
        int channel, bank, program;
        bool same;
    };
    std::vector<Change> changes;
};

TEST(Instance, ParametersTheirDefaultsAndInstanceXml)
{
    ZqInstance instance(ZqStreamInfo { 2, 2 });
    EXPECT_EQ(ZqInstance::getNumInstanceParameters(false), 15);
    EXPECT_EQ(ZqInstance::getNumInstanceParameters(true), 23);
    EXPECT_STREQ(ZqInstance::getInstanceParameterInfo(22)->name, "ViewGroupName8");
    EXPECT_EQ(ZqInstance::getInstanceParameterInfo(23), nullptr);
    EXPECT_FLOAT_EQ(instance.getInstanceParameter(ZqInstance::MaxCPUUsage), 1.0f);
    const int ccs[6] = { 91, 93, 74, 71, 73, 72 };
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(instance.knobDefaultCC(k), ccs[k]);
    EXPECT_EQ(instance.keyswitchStart(), 24);
    EXPECT_EQ(instance.keyswitchDrums(), 84);
    // 90 % of 10^9 ticks a second over 48000 frames, and 100 %.
    EXPECT_EQ(instance.cpuBudgetPerFrame(), 18750);
    EXPECT_EQ(instance.cpuHardBudgetPerFrame(), 20833);

    const std::string xml = instanceXml(instance);
    for (const char* name : { "MasterVolume", "MasterFineTune", "MasterTranspose", "MaxPolyphony", "MaxCPUUsage" })
        EXPECT_NE(xml.find(std::string("<") + name + ">"), std::string::npos) << name;
    EXPECT_NE(xml.find("<MasterVolume>0.5000</MasterVolume>"), std::string::npos) << xml;
    EXPECT_EQ(xml.find("ViewGroupName"), std::string::npos);
    EXPECT_EQ(xml.find("BypassAllFX"), std::string::npos);

    const std::string in = "<zqinstance><BypassAllFX>1</BypassAllFX><MasterVolume>nan</MasterVolume>"
                           "<MaxCPUUsage>7</MaxCPUUsage><ViewGroupName3>Drums</ViewGroupName3><Other/></zqinstance>";
    EXPECT_TRUE(instance.setData(ZqInstance::kInstanceXmlId, in.c_str(), static_cast<long>(in.size())));
    EXPECT_FLOAT_EQ(instance.getInstanceParameter(ZqInstance::BypassAllFX), 1.0f);
    EXPECT_FLOAT_EQ(instance.getInstanceParameter(ZqInstance::MasterVolume), 0.5f); // not a number: the default
    EXPECT_FLOAT_EQ(instance.getInstanceParameter(ZqInstance::MaxCPUUsage), 1.0f); // pinned
    long size = 0;
    EXPECT_STREQ(instance.getData(17, size), "Drums");
    EXPECT_EQ(size, 6);
    EXPECT_NE(instanceXml(instance).find("<ViewGroupName3>Drums</ViewGroupName3>"), std::string::npos);
    const std::string other = "<Other><MasterVolume>1</MasterVolume></Other>";
    EXPECT_TRUE(instance.setData(ZqInstance::kInstanceXmlId, other.c_str(), static_cast<long>(other.size())));
    EXPECT_FLOAT_EQ(instance.getInstanceParameter(ZqInstance::MasterVolume), 0.5f);
    EXPECT_FALSE(instance.setData(qkFourCC("none"), nullptr, 0));
}

TEST(Instance, SlotsGrowCarryParametersAndRetireOnePatchPerIdle)
{
    ZqInstance instance(ZqStreamInfo { 2, 2 });
    std::unique_ptr<ZqPatch> first = plainPatch(instance);
    ASSERT_TRUE(first);
    for (int p : { 0, 1, 3, 4, 5, 20, 21, 76, 112, 2 })
        first->setParameter(p, 0.25f);
    ASSERT_TRUE(instance.setPatchSlot(1, std::move(first), true, false));
    EXPECT_EQ(instance.usedSlots(), 2);
    ASSERT_TRUE(instance.setPatchSlot(5, plainPatch(instance), true, false));
    EXPECT_EQ(instance.usedSlots(), 6);
    EXPECT_EQ(instance.patchSlot(3), nullptr);
    instance.renderPatches(64);

    std::unique_ptr<ZqPatch> second = plainPatch(instance);
    ZqPatch* replacement = second.get();
    ASSERT_TRUE(instance.setPatchSlot(1, std::move(second), true, false));
    for (int p : { 0, 1, 3, 4, 5, 20, 21, 76, 112 })
        EXPECT_FLOAT_EQ(replacement->getParameter(p), 0.25f) << p;
    EXPECT_FLOAT_EQ(replacement->getParameter(2), 0.5f);
    // Its parts make no sound, so the old patch leaves at the next block and the next idle destroys it.
    instance.renderPatches(64);
    EXPECT_EQ(instance.counts().retired, 1);
    EXPECT_EQ(instance.counts().destroyed, 0);
    instance.idlePatches();
    EXPECT_EQ(instance.counts().destroyed, 1);
    EXPECT_EQ(instance.counts().created, 3);

    // Moving a live patch keeps it live once.
    instance.movePatchSlot(5, 9, false);
    EXPECT_EQ(instance.patchSlot(5), nullptr);
    ASSERT_NE(instance.patchSlot(9), nullptr);
    instance.renderPatches(64);
    instance.idlePatches();
    EXPECT_EQ(instance.counts().destroyed, 1);
    EXPECT_FALSE(instance.setPatchSlot(ZqInstance::kMaxPatchSlots, plainPatch(instance), true, false));
}

TEST(Instance, ProgramChangesBankSelectsAndUniversalSysEx)
{
    ProgramRecorder instance(ZqStreamInfo { 2, 2 });
    const unsigned char msb[] = { 0xB3, 0, 1 };
    const unsigned char lsb[] = { 0xB3, 32, 2 };
    const unsigned char program[] = { 0xC3, 5 };
    EXPECT_TRUE(instance.midi(msb));
    EXPECT_TRUE(instance.midi(lsb));
    EXPECT_TRUE(instance.midi(program, 2));
    instance.idlePatches();
    instance.midi(program, 2);
    instance.idlePatches();
    ASSERT_EQ(instance.changes.size(), 2u);
    EXPECT_EQ(instance.changes[0].channel, 3);
    EXPECT_EQ(instance.changes[0].bank, 130);
    EXPECT_EQ(instance.changes[0].program, 5);
    EXPECT_FALSE(instance.changes[0].same);
    EXPECT_TRUE(instance.changes[1].same);

    // Universal SysEx: the instance and its live patch take the values at the next idle pass.
    ASSERT_TRUE(instance.setPatchSlot(0, plainPatch(instance), false, true));
    const ZqPatch* live = instance.patchSlot(0);
    struct SysEx {
        std::vector<unsigned char> bytes;
        int instanceParameter, patchParameter;
        float value;
    };
    const SysEx messages[] = {
        { { 0xF0, 0x7F, 0x7F, 0x04, 0x01, 0x7F, 0x7F, 0xF7 }, ZqInstance::MasterVolume, PP::MasterVolume, 1.0f },
        { { 0xF0, 0x7F, 0x7F, 0x04, 0x04, 0x00, 88, 0xF7 }, ZqInstance::MasterTranspose, PP::MasterTranspose, 1.0f },
        { { 0xF0, 0x7F, 0x7F, 0x04, 0x03, 0x00, 0x20, 0xF7 }, ZqInstance::MasterFineTune, PP::MasterFineTune, 0.25f },
    };
    for (const SysEx& m : messages) {
        const float before = live->getParameter(m.patchParameter);
        EXPECT_TRUE(instance.midi(m.bytes.data(), static_cast<long>(m.bytes.size())));
        EXPECT_FLOAT_EQ(live->getParameter(m.patchParameter), before);
        instance.idlePatches();
        EXPECT_FLOAT_EQ(instance.getInstanceParameter(m.instanceParameter), m.value);
        EXPECT_FLOAT_EQ(live->getParameter(m.patchParameter), m.value);
    }
    const unsigned char clock[] = { 0xF8 };
    EXPECT_FALSE(instance.midi(clock, 1));
    EXPECT_FALSE(instance.midi(nullptr));

    // A patch made now takes the master values and the smart knobs' controllers.
    instance.setInstanceParameter(ZqInstance::Knob1DefaultCC, 20.0f / 119.0f);
    const std::unique_ptr<ZqPatch> patch = plainPatch(instance);
    EXPECT_FLOAT_EQ(patch->getParameter(PP::MasterVolume), 1.0f);
    ASSERT_NE(patch->assignments().getFirstAssignment(AssignCC, 20), nullptr);
    EXPECT_EQ(patch->assignments().getFirstAssignment(AssignCC, 20)->getParamIndex(), PP::Edit1);
    EXPECT_EQ(patch->assignments().getFirstAssignment(AssignCC, 91), nullptr);
    EXPECT_NE(patch->assignments().getFirstAssignment(AssignCC, 7), nullptr);
}

// Two seconds of 48 kHz blocks of 512 frames on a render thread while the
// idle side swaps a fresh patch into slot 0 every 100 ms of rendered time:
// each patch leaves after its fade, and each is destroyed once.
TEST(Instance, SwappingASlotWhileRenderingRetiresAndDestroysEachPatchOnce)
{
    ZqInstance instance(ZqStreamInfo { 2, 2 });
    ASSERT_TRUE(instance.setPatchSlot(0, plainPatch(instance), true, false));
    ASSERT_TRUE(instance.setPatchSlot(1, plainPatch(instance), true, false));
    constexpr int kBlock = 480; // 10 ms at 48 kHz
    constexpr long kTotal = 2 * 48000;
    constexpr long kSwapEvery = 4800; // 100 ms
    std::atomic<long> rendered { 0 };
    std::atomic<long> allowed { kSwapEvery };
    std::atomic<bool> stop { false };
    // The renderer runs ahead to the next swap point and waits there for the idle side.
    std::thread audio([&] {
        while (!stop.load()) {
            if (rendered.load() < allowed.load()) {
                instance.renderPatches(kBlock);
                rendered.fetch_add(kBlock);
            } else {
                std::this_thread::yield();
            }
        }
    });
    int swaps = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (allowed.load() <= kTotal && std::chrono::steady_clock::now() < deadline) {
        instance.idlePatches();
        if (rendered.load() < allowed.load()) {
            std::this_thread::yield();
            continue;
        }
        ASSERT_TRUE(instance.setPatchSlot(0, plainPatch(instance), true, false));
        ++swaps;
        allowed.fetch_add(kSwapEvery);
    }
    stop = true;
    audio.join();
    for (int i = 0; i < 3; ++i) {
        instance.renderPatches(kBlock);
        while (instance.counts().destroyed < instance.counts().retired)
            instance.idlePatches();
    }
    EXPECT_EQ(swaps, 20);
    EXPECT_EQ(instance.counts().retired, swaps);
    EXPECT_EQ(instance.counts().destroyed, swaps);
}

// The counter is the monotonic clock: it never runs back and counts a
// span at least as long as the steady clock saw.
TEST(Instance, ThePerformanceCounterReadsTheMonotonicClock)
{
    const std::int64_t first = ZqQueryPerformanceCounter();
    const auto start = std::chrono::steady_clock::now();
    std::int64_t last = first;
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(2)) {
        const std::int64_t now = ZqQueryPerformanceCounter();
        ASSERT_GE(now, last);
        last = now;
    }
    EXPECT_GT(first, 0);
    EXPECT_GE(ZqQueryPerformanceCounter() - first, 2000000);
}

// 64 held test-synth voices on a stream of 10 MHz, whose 20 % budget is
// 20 ticks (ns) a frame: far less than the voices take. The guard holds the
// polyphony at what sounds and takes voices away; with every voice gone a
// block lifts the limit again.
TEST(Instance, ABlockOverItsBudgetHoldsThePolyphonyAndAQuietOneLiftsIt)
{
    ZqInstance instance(ZqStreamInfo { 2, 2 });
    constexpr int kFrames = 256;
    qkStreamInfo stream;
    stream.setSampleRate(1.0e7f);
    stream.setMaxFrames(kFrames);
    stream.setNumInputChannels(2);
    stream.setNumOutputChannels(2);
    instance.reset(&stream);
    instance.setInstanceParameter(ZqInstance::MaxCPUUsage, 0.0f);
    EXPECT_EQ(instance.cpuBudgetPerFrame(), 20);
    const std::string text = "<ZqPatch><ZqPart Type='TestSynth'/></ZqPatch>";
    ASSERT_TRUE(
        instance.setPatchSlot(0, instance.createPatch(text.c_str(), static_cast<long>(text.size() + 1)), false, true));
    std::vector<float> left(kFrames), right(kFrames);
    float* outputs[2] = { left.data(), right.data() };
    float* inputs[2] = { nullptr, nullptr };
    const auto block = [&] {
        long flags = 0;
        instance.render(inputs, outputs, kFrames, flags, 0);
    };
    block(); // the patch goes live
    for (int note = 30; note < 94; ++note) {
        const unsigned char on[] = { 0x90, static_cast<unsigned char>(note), 100 };
        ASSERT_TRUE(instance.midi(on, 3));
    }
    // The notes' voices start with their note-ons, before a block could judge them.
    const int sounding = instance.voiceManager().getCurrentPolyphony();
    ASSERT_EQ(sounding, 64);
    block();
    EXPECT_GT(instance.lastRenderTicks(), 0);
    for (int b = 0; b < 200 && instance.voiceManager().getMaxPolyphony() == ZqVoiceManager::kVoices; ++b)
        block();
    EXPECT_LE(instance.voiceManager().getMaxPolyphony(), sounding);
    // The voice taken away goes at once after a block far over the budget
    // (its hard one), else it fades out over the next few blocks.
    for (int b = 0; b < 200 && instance.voiceManager().getCurrentPolyphony() >= sounding; ++b)
        block();
    EXPECT_LT(instance.voiceManager().getCurrentPolyphony(), sounding);
    const unsigned char allNotesOff[] = { 0xB0, 123, 0 };
    ASSERT_TRUE(instance.midi(allNotesOff, 3));
    for (int b = 0; b < 20000 && instance.voiceManager().getCurrentPolyphony() > 0; ++b)
        block();
    ASSERT_EQ(instance.voiceManager().getCurrentPolyphony(), 0);
    block();
    EXPECT_EQ(instance.voiceManager().getMaxPolyphony(), ZqVoiceManager::kVoices);
}

} // namespace
