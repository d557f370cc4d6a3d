// The instance as a DSP object: the content cache, voice and stream managers
// its patches share, patch files loaded through the cache, reset, resync and
// repitch reaching every live patch, rendering into the host's outputs, the
// sample relocation and sample list data ids on the instance and the patch,
// and "FactoryPatch" taking the instance's keyswitch notes.
#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/zqcontent.h"
#include "soundengine/framework/zqinstance.h"
#include "soundengine/framework/zqparametertypes.h"
#include "soundengine/framework/zqpart.h"
#include "soundengine/framework/zqpartfactory.h"
#include "soundengine/framework/zqpatchparameters.h"
#include "soundengine/parts/dj/djstretcher.h"
#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

using PP = ZqPatchParameters;

// An instrument that writes a constant, counts what reaches it and holds one sample path.
class Probe : public ZqPart
{
public:
    static constexpr long kPathId = 1;

    using ZqPart::ZqPart;

    void reset(qkStreamInfo* stream) override
    {
        ZqPart::reset(stream);
        ++resets;
    }
    void resync(long flags, double beat) override
    {
        ++resyncs;
        lastFlags = flags;
        lastBeat = beat;
    }
    void repitch() override { ++repitches; }
    void render(float**, float** outputs, long frames, long& flags, long offset) override
    {
        for (int c = 0; c < 2; ++c) {
            for (long k = 0; k < frames; ++k)
                outputs[c][offset + k] = 0.25f;
        }
        flags &= ~(kFlagOutputSilent | kFlagClearOutputs);
    }
    bool setData(long id, const void* data, long size) override
    {
        if (id == kPathId) {
            path.assign(static_cast<const char*>(data), static_cast<size_t>(size));
            return true;
        }
        if (id == ZqPatch::kRelocateSampleId || id == ZqPatch::kDeleteSampleId) {
            const auto* record = static_cast<const ZqContent::SampleToRelocate*>(data);
            if (!record || !record->oldPath || path != record->oldPath)
                return false;
            path = id == ZqPatch::kRelocateSampleId && record->newPath ? record->newPath : "";
            return true;
        }
        return ZqPart::setData(id, data, size);
    }
    const char* getData(long id, long& size) override
    {
        if (id != ZqPatch::kLoadedSamplesId)
            return ZqPart::getData(id, size);
        size = 0;
        if (path.empty())
            return nullptr;
        size = static_cast<long>(sizeof(void*));
        return reinterpret_cast<const char*>(new ZqContent::SampleList(path.c_str(), "probe", nullptr));
    }

    int resets = 0;
    int resyncs = 0;
    int repitches = 0;
    long lastFlags = 0;
    double lastBeat = 0.0;
    std::string path;
};

std::unique_ptr<qkDSP> makeProbe(qkDSP_Parent* parent, qkStreamInfo* stream)
{
    return std::make_unique<Probe>(parent, stream);
}

const ZqPartFactory& probes()
{
    static ZqPartFactory factory;
    static const bool registered = [] {
        factory.registerType("Probe", &makeProbe, ZqPartChain::Instrument);
        return true;
    }();
    (void)registered;
    return factory;
}

std::string probePatch(int parts)
{
    std::string text = "<ZqPatch>";
    for (int i = 0; i < parts; ++i)
        text += "<ZqPart Type='Probe' Name='p" + std::to_string(i) + "'/>";
    return text + "</ZqPatch>";
}

std::unique_ptr<ZqPatch> create(ZqInstance& instance, const std::string& text)
{
    return instance.createPatch(text.c_str(), static_cast<long>(text.size()));
}

Probe* probe(ZqPatch* patch, int index)
{
    return patch ? dynamic_cast<Probe*>(patch->getPartPointer(index)) : nullptr;
}

void setPath(ZqPatch* patch, int index, const std::string& path)
{
    ASSERT_TRUE(probe(patch, index));
    ASSERT_TRUE(probe(patch, index)->setData(Probe::kPathId, path.data(), static_cast<long>(path.size())));
}

// The paths of a sample list the caller now owns (freed here).
std::vector<std::string> takeList(const char* answer, long size)
{
    std::vector<std::string> paths;
    if (!answer)
        return paths;
    EXPECT_EQ(size, static_cast<long>(sizeof(void*)));
    auto* head = reinterpret_cast<ZqContent::SampleList*>(const_cast<char*>(answer));
    for (const ZqContent::SampleList* e = head; e; e = e->next)
        paths.push_back(e->path);
    delete head;
    return paths;
}

qkStreamInfo stereoStream(int frames)
{
    qkStreamInfo stream;
    stream.setSampleRate(48000.0f);
    stream.setMaxFrames(frames);
    stream.setNumInputChannels(2);
    stream.setNumOutputChannels(2);
    return stream;
}

TEST(InstanceDsp, PatchesShareTheInstancesContentVoicesAndStreams)
{
    ZqContent shared;
    ZqInstance given(ZqStreamInfo { 2, 2 }, &probes(), &shared);
    ZqInstance own(ZqStreamInfo { 2, 2 }, &probes());
    EXPECT_EQ(given.getContent(), &shared);
    ASSERT_NE(own.getContent(), nullptr);
    EXPECT_NE(own.getContent(), &shared);
    for (ZqInstance* instance : { &given, &own }) {
        const std::unique_ptr<ZqPatch> patch = create(*instance, probePatch(1));
        ASSERT_TRUE(patch);
        EXPECT_EQ(patch->getParent(), instance);
        EXPECT_EQ(patch->getContent(), instance->getContent());
        EXPECT_EQ(patch->getVoiceManager(), instance->getVoiceManager());
        EXPECT_EQ(patch->getStreamManager(), &instance->streamManager());
    }
}

TEST(InstanceDsp, APatchFileIsLoadedThroughTheContentCache)
{
    char folder[] = "/tmp/instance-patch-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string good = std::string(folder) + "/two.xml";
    const std::string bad = std::string(folder) + "/bad.xml";
    std::ofstream(good) << probePatch(2);
    std::ofstream(bad) << "<NotAPatch/>";

    ZqInstance instance(ZqStreamInfo { 2, 2 }, &probes());
    const std::unique_ptr<ZqPatch> patch = instance.createPatch(good.c_str());
    ASSERT_TRUE(patch);
    EXPECT_EQ(patch->numParts(), 2);
    EXPECT_FALSE(instance.createPatch((std::string(folder) + "/missing.xml").c_str()));
    EXPECT_FALSE(instance.createPatch(bad.c_str()));
    // The refused patch is no longer pending: an offer reaches nothing freed.
    const ZqContent::SampleToRelocate record { "x.wav", "y.wav" };
    EXPECT_FALSE(instance.setData(ZqInstance::kRelocateSampleId, &record, sizeof record));

    std::remove(good.c_str());
    std::remove(bad.c_str());
    rmdir(folder);
}

TEST(InstanceDsp, ResetResyncAndRepitchReachEveryLivePatch)
{
    ZqInstance instance(ZqStreamInfo { 2, 2 }, &probes());
    ASSERT_TRUE(instance.setPatchSlot(0, create(instance, probePatch(1)), false, false));
    ASSERT_TRUE(instance.setPatchSlot(3, create(instance, probePatch(2)), false, false));
    instance.renderPatches(64); // the new patches start: one resync each
    const std::vector<Probe*> parts
        = { probe(instance.patchSlot(0), 0), probe(instance.patchSlot(3), 0), probe(instance.patchSlot(3), 1) };
    for (Probe* p : parts) {
        ASSERT_TRUE(p);
        EXPECT_EQ(p->resyncs, 1);
        EXPECT_EQ(p->lastFlags, 0x68);
    }

    qkStreamInfo stream = stereoStream(128);
    const std::vector<int> resetsBefore = { parts[0]->resets, parts[1]->resets, parts[2]->resets };
    instance.reset(&stream);
    instance.resync(qkDSP::kResyncRunning | qkDSP::kResyncJump, 4.0);
    instance.repitch();
    for (size_t i = 0; i < parts.size(); ++i) {
        EXPECT_EQ(parts[i]->resets, resetsBefore[i] + 1);
        EXPECT_EQ(parts[i]->getStreamInfo(), &stream);
        EXPECT_EQ(parts[i]->resyncs, 2);
        EXPECT_EQ(parts[i]->lastFlags, qkDSP::kResyncRunning | qkDSP::kResyncJump);
        EXPECT_EQ(parts[i]->lastBeat, 4.0);
        EXPECT_EQ(parts[i]->repitches, 1);
    }
    EXPECT_EQ(instance.patchSlot(0)->getStreamInfo(), &stream);
}

TEST(InstanceDsp, RendersItsPatchesIntoTheHostOutputsWithoutAllocating)
{
    constexpr int kFrames = 64;
    ZqInstance instance(ZqStreamInfo { 2, 2 }, &probes());
    qkStreamInfo stream = stereoStream(kFrames);
    instance.reset(&stream);
    std::array<std::vector<float>, 2> host { std::vector<float>(kFrames, 1.0f), std::vector<float>(kFrames, 1.0f) };
    float* outputs[2] = { host[0].data(), host[1].data() };
    float* inputs[2] = { nullptr, nullptr };
    auto lastSampleAfter = [&](int blocks) {
        for (int b = 0; b < blocks; ++b) {
            long flags = 0;
            instance.render(inputs, outputs, kFrames, flags, 0);
        }
        return host[0][kFrames - 1];
    };
    // No patch: the outputs are cleared.
    EXPECT_EQ(lastSampleAfter(1), 0.0f);
    EXPECT_EQ(host[1][0], 0.0f);

    ASSERT_TRUE(instance.setPatchSlot(0, create(instance, probePatch(1)), false, false));
    const float one = lastSampleAfter(40);
    EXPECT_GT(one, 0.0f);
    EXPECT_FLOAT_EQ(host[1][kFrames - 1], one);

    ASSERT_TRUE(instance.setPatchSlot(1, create(instance, probePatch(1)), false, false));
    (void)lastSampleAfter(1); // the second patch starts
    ulvo::RealtimeScope::Counts counts;
    float two = 0.0f;
    std::thread audio([&] {
        ulvo::RealtimeScope scope;
        two = lastSampleAfter(40);
        counts = scope.counts();
    });
    audio.join();
    EXPECT_NEAR(two, 2.0f * one, 1e-5f);
    if (ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook | ulvo::RealtimeScope::LockHook)) {
        EXPECT_TRUE(counts.clean()) << counts.allocations << " " << counts.lockWaits << " " << counts.logCalls;
    }
}

TEST(InstanceDsp, AnAuxOutputPairIsConnectedByItsRecord)
{
    ZqInstance instance(ZqStreamInfo { 2, 2 }, &probes());
    qkStreamInfo stream = stereoStream(64);
    stream.setNumOutputChannels(4);
    instance.reset(&stream);
    const std::int32_t pair[2] = { 2, 1 };
    EXPECT_TRUE(instance.setData(ZqInstance::kAuxOutputId, pair, sizeof pair));
    EXPECT_FALSE(instance.setData(ZqInstance::kAuxOutputId, pair, sizeof pair[0]));
    EXPECT_FALSE(instance.setData(ZqInstance::kAuxOutputId, nullptr, sizeof pair));
}

TEST(InstanceDsp, SampleListsJoinLaterPartsAndSlotsInFront)
{
    ZqInstance instance(ZqStreamInfo { 2, 2 }, &probes());
    ASSERT_TRUE(instance.setPatchSlot(0, create(instance, probePatch(3)), false, false));
    ASSERT_TRUE(instance.setPatchSlot(2, create(instance, probePatch(1)), false, false));
    ZqPatch* first = instance.patchSlot(0);
    ZqPatch* second = instance.patchSlot(2);
    setPath(first, 0, "a0.wav");
    setPath(first, 2, "a2.wav"); // part 1 has no sample
    setPath(second, 0, "b0.wav");

    long size = 0;
    const char* own = first->getData(ZqPatch::kLoadedSamplesId, size);
    EXPECT_EQ(takeList(own, size), (std::vector<std::string> { "a2.wav", "a0.wav" }));
    const char* all = instance.getData(ZqInstance::kLoadedSamplesId, size);
    EXPECT_EQ(takeList(all, size), (std::vector<std::string> { "b0.wav", "a2.wav", "a0.wav" }));
    // No part reports a missing sample.
    EXPECT_EQ(instance.getData(ZqInstance::kMissingSamplesId, size), nullptr);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(first->getData(ZqPatch::kMissingSamplesId, size), nullptr);
}

TEST(InstanceDsp, ThePadsMissingSamplesAreListedThroughTheirPatchesAndInstance)
{
    ZqInstance instance(ZqStreamInfo { 2, 2 });
    const std::string pads = "<ZqPatch><ZqPart Type='DJStretcher'/><ZqPart Type='DJStretcher'/></ZqPatch>";
    ASSERT_TRUE(instance.setPatchSlot(0, create(instance, pads), false, false));
    ZqPatch* patch = instance.patchSlot(0);
    ASSERT_EQ(patch->numParts(), 2);
    const std::string missing[2] = { "/tmp/instance-no-such-a.wav", "/tmp/instance-no-such-b.wav" };
    for (int i = 0; i < 2; ++i) {
        qkDSP* pad = patch->getPartPointer(i);
        ASSERT_TRUE(pad);
        EXPECT_FALSE(
            pad->setData(DJStretcher::kIdLoadFromFile, missing[i].c_str(), static_cast<long>(missing[i].size() + 1)));
        pad->idle();
    }
    long size = 0;
    const char* listed = instance.getData(ZqInstance::kMissingSamplesId, size);
    EXPECT_EQ(takeList(listed, size), (std::vector<std::string> { missing[1], missing[0] }));
    EXPECT_EQ(instance.getData(ZqInstance::kLoadedSamplesId, size), nullptr);
}

TEST(InstanceDsp, SampleRelocationReachesTheUsedSlotsAndThePendingPatch)
{
    ZqInstance instance(ZqStreamInfo { 2, 2 }, &probes());
    ASSERT_TRUE(instance.setPatchSlot(1, create(instance, probePatch(2)), false, false));
    ZqPatch* live = instance.patchSlot(1);
    setPath(live, 0, "a.wav");
    setPath(live, 1, "b.wav");
    std::unique_ptr<ZqPatch> pending = create(instance, probePatch(1));
    setPath(pending.get(), 0, "p.wav");

    struct Row {
        long id;
        const char* oldPath;
        const char* newPath;
        bool taken;
        const char* a; // the three paths afterwards
        const char* b;
        const char* p;
    };
    const Row rows[] = {
        { ZqInstance::kRelocateSampleId, "b.wav", "c.wav", true, "a.wav", "c.wav", "p.wav" },
        { ZqInstance::kRelocateSampleId, "p.wav", "q.wav", true, "a.wav", "c.wav", "q.wav" },
        { ZqInstance::kDeleteSampleId, "a.wav", "ignored.wav", true, "", "c.wav", "q.wav" },
        { ZqInstance::kRelocateSampleId, "none.wav", "x.wav", false, "", "c.wav", "q.wav" },
    };
    for (const Row& row : rows) {
        const ZqContent::SampleToRelocate record { row.oldPath, row.newPath };
        EXPECT_EQ(instance.setData(row.id, &record, sizeof record), row.taken) << row.oldPath;
        EXPECT_EQ(probe(live, 0)->path, row.a);
        EXPECT_EQ(probe(live, 1)->path, row.b);
        EXPECT_EQ(probe(pending.get(), 0)->path, row.p);
    }
    const ZqContent::SampleToRelocate record { "q.wav", "r.wav" };
    EXPECT_FALSE(instance.setData(ZqInstance::kRelocateSampleId, &record, 4)); // a short record
    // Inserted, the patch is no longer pending but a used slot's.
    ZqPatch* inserted = pending.get();
    ASSERT_TRUE(instance.setPatchSlot(4, std::move(pending), false, false));
    EXPECT_TRUE(instance.setData(ZqInstance::kRelocateSampleId, &record, sizeof record));
    EXPECT_EQ(probe(inserted, 0)->path, "r.wav");
    // Destroyed without a slot, a pending patch is forgotten.
    std::unique_ptr<ZqPatch> dropped = create(instance, probePatch(1));
    setPath(dropped.get(), 0, "d.wav");
    dropped.reset();
    const ZqContent::SampleToRelocate gone { "d.wav", "e.wav" };
    EXPECT_FALSE(instance.setData(ZqInstance::kRelocateSampleId, &gone, sizeof gone));
}

TEST(InstanceDsp, ASoloedPatchThatLeavesEndsTheSolo)
{
    ZqInstance instance(ZqStreamInfo { 2, 2 }, &probes());
    ASSERT_TRUE(instance.setPatchSlot(0, create(instance, probePatch(1)), false, false));
    ASSERT_TRUE(instance.setPatchSlot(1, create(instance, probePatch(1)), false, false));
    ZqPatch* other = instance.patchSlot(1);
    instance.renderPatches(64);
    instance.patchSlot(0)->setParameter(PP::Solo, 1.0f); // the patch tells its instance
    EXPECT_TRUE(instance.soloActive());
    EXPECT_EQ(other->getParameter(PP::SoloActive), 1.0f);
    ASSERT_TRUE(instance.setPatchSlot(0, nullptr, false, true));
    instance.renderPatches(64); // the renderer retires it
    EXPECT_FALSE(instance.soloActive());
    EXPECT_EQ(other->getParameter(PP::SoloActive), 0.0f);
}

TEST(InstanceDsp, TheDspObjectsMidiFormsTakeChannelMessages)
{
    ZqInstance instance(ZqStreamInfo { 2, 2 }, &probes());
    qkDSP& dsp = instance;
    const unsigned char bank[3] = { 0xB0, 0, 1 };
    const unsigned char note[3] = { 0x90, 60, 100 };
    const unsigned char clock[3] = { 0xF8, 0, 0 };
    EXPECT_EQ(dsp.midi(bank), 1);
    EXPECT_EQ(dsp.midi(note, 1, false), 1);
    EXPECT_EQ(dsp.midi(clock), 0);
    // A SysEx needs its length: without it the volume message is not the instance's.
    const unsigned char volume[7] = { 0xF0, 0x7F, 0x7F, 0x04, 0x01, 0x7F, 0x7F };
    EXPECT_EQ(dsp.midi(volume), 1);
    EXPECT_FLOAT_EQ(instance.getInstanceParameter(ZqInstance::MasterVolume), 0.5f);
}

TEST(InstanceDsp, FactoryPatchTakesTheInstancesKeyswitchNotes)
{
    const qkParameterType& keys = ZqParameterTypes::P_KeyRange();
    ZqInstance instance(ZqStreamInfo { 2, 2 }, &probes());
    instance.setInstanceParameter(ZqInstance::KeyswitchStart, keys.int2value(30));
    const int table = keys.value2int(ZqPatch::s_getParameterInfo(PP::KeyswitchStartNote)->defaultValue);
    struct Row {
        const char* system;
        int note;
    };
    const Row rows[] = {
        { "<ZqSystem><FactoryPatch>1</FactoryPatch></ZqSystem>", 30 },
        { "<ZqSystem><FactoryPatch>2</FactoryPatch></ZqSystem>", 84 },
        { "<ZqSystem><FactoryPatch>3</FactoryPatch></ZqSystem>", table },
        { "<ZqSystem><FactoryPatch/></ZqSystem>", table },
        { "", table },
    };
    for (const Row& row : rows) {
        const std::unique_ptr<ZqPatch> patch
            = create(instance, std::string("<ZqPatch><ZqPart Type='Probe'/>") + row.system + "</ZqPatch>");
        ASSERT_TRUE(patch) << row.system;
        EXPECT_EQ(keys.value2int(patch->getParameter(PP::KeyswitchStartNote)), row.note) << row.system;
    }
    // A patch outside an instance has no notes to take.
    const std::string text = "<ZqPatch><ZqSystem><FactoryPatch>1</FactoryPatch></ZqSystem></ZqPatch>";
    const std::unique_ptr<ZqPatch> alone = ZqPatch::fromText(text.c_str(), static_cast<long>(text.size()), probes());
    ASSERT_TRUE(alone);
    EXPECT_EQ(keys.value2int(alone->getParameter(PP::KeyswitchStartNote)), table);
}

} // namespace
