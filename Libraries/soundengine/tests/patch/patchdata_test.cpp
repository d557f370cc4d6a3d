// The patch's numbered data ids, what its observers hear of assignments,
// part names and part mute and solo, and LFO 1's rate default.

#include "soundengine/dsp/heldnotes.h"
#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/zqassignment.h"
#include "soundengine/framework/zqinstance.h"
#include "soundengine/framework/zqpart.h"
#include "soundengine/framework/zqpartfactory.h"
#include "soundengine/framework/zqpatch.h"
#include "soundengine/framework/zqpatchparameters.h"
#include "soundengine/framework/zqstreammanager.h"
#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{

using PP = ZqPatchParameters;

struct Heard {
    qkDSP* dsp;
    int code;
    int index;
    float value;
    int byte; // the one data byte, -1 without
};

class Recorder : public qkObserver
{
public:
    void notify(qkDSP* dsp, int code, int index, float value, const void* data, int size) override
    {
        int byte = -1;
        if (data && size == 1)
            byte = *static_cast<const std::uint8_t*>(data);
        heard.push_back({ dsp, code, index, value, byte });
    }
    std::vector<Heard> heard;
};

std::unique_ptr<qkDSP> makeInstrument(qkDSP_Parent* parent, qkStreamInfo* streamInfo)
{
    return std::make_unique<ZqPart>(parent, streamInfo);
}

// An instrument part type, for the renderer's solo byte.
const ZqPartFactory& instruments()
{
    static ZqPartFactory factory;
    static const bool registered = [] {
        factory.registerType("Synth", &makeInstrument, ZqPartChain::Instrument);
        return true;
    }();
    (void)registered;
    return factory;
}

struct PatchRig {
    PatchRig()
    {
        stream.setSampleRate(48000.0f);
        stream.setMaxFrames(256);
        EXPECT_TRUE(streams.reset(256, 2, 0));
        const std::string text
            = "<ZqPatch><ZqPart Type='Synth' Name='one'/><ZqPart Type='Synth' Name='two'/></ZqPatch>";
        patch = ZqPatch::fromText(
            text.c_str(), static_cast<long>(text.size()), instruments(), nullptr, &stream, &streams);
        EXPECT_TRUE(patch);
        patch->reset(&stream);
    }
    template <typename T> T read(long id, long expectedSize)
    {
        long size = -1;
        const char* data = patch->getData(id, size);
        EXPECT_TRUE(data) << id;
        EXPECT_EQ(size, expectedSize) << id;
        T value {};
        if (data && size == expectedSize)
            std::memcpy(&value, data, sizeof value);
        return value;
    }
    qkStreamInfo stream;
    ZqStreamManager streams;
    std::unique_ptr<ZqPatch> patch;
};

TEST(PatchData, TheNumberedIdsAnswerThePatchsOwnState)
{
    PatchRig rig;
    ZqPatch& patch = *rig.patch;

    // 129 queues a three-byte message (an All Sound Off is counted); shorter blocks are refused.
    const std::uint8_t allSoundOff[3] = { 0xB0, 120, 0 };
    EXPECT_TRUE(patch.setData(ZqPatch::QueueMidiData, allSoundOff, 3));
    EXPECT_EQ(patch.allSoundOffQueued(), 1);
    EXPECT_FALSE(patch.setData(ZqPatch::QueueMidiData, allSoundOff, 2));
    EXPECT_FALSE(patch.setData(ZqPatch::QueueMidiData, nullptr, 3));

    EXPECT_EQ(rig.read<std::int32_t>(ZqPatch::MidiEventCountData, 4), 0);

    long size = 0;
    const char* held = patch.getData(ZqPatch::HeldNotesData, size);
    EXPECT_EQ(held, reinterpret_cast<const char*>(&patch.heldNotes()));
    EXPECT_EQ(size, static_cast<long>(sizeof(HeldNotes)));

    patch.setParameter(PP::MaxPoly, 0.25f);
    const auto voices = rig.read<std::array<std::int32_t, 2>>(ZqPatch::VoicesData, 8);
    EXPECT_EQ(voices[0], 0);
    EXPECT_EQ(voices[1], patch.controls().maxPolyphony());

    struct LastController {
        std::int32_t slot;
        float value;
        std::int32_t count;
    };
    const auto last = rig.read<LastController>(ZqPatch::LastControllerData, 12);
    EXPECT_EQ(last.slot, -1);
    EXPECT_EQ(last.count, 0);

    // 136 is the byte the renderer keeps: a soloed part shows in it after a block.
    EXPECT_EQ(rig.read<std::uint8_t>(ZqPatch::SoloedLastBlockData, 1), 0);
    const char* soloByte = patch.getData(ZqPatch::SoloedLastBlockData, size);
    patch.setPartParameter(0, ZqPatch::kPartSolo, 1.0f);
    std::vector<float> left(256, 0.0f), right(256, 0.0f);
    float* buffers[ZqStreamManager::kSlots] = { left.data(), right.data() };
    long flags = qkDSP::kFlagInputsSilent;
    patch.render(nullptr, buffers, 256, flags, 0);
    EXPECT_EQ(*soloByte, 1);

    // 137 answers a set poll flag once, and clears it.
    EXPECT_EQ(patch.getData(ZqPatch::PollFlagData, size), nullptr);
    EXPECT_EQ(size, 0);
    patch.controls().state().pollFlag = 1;
    EXPECT_NE(patch.getData(ZqPatch::PollFlagData, size), nullptr);
    EXPECT_EQ(size, 8);
    EXPECT_EQ(patch.controls().state().pollFlag, 0);
    EXPECT_EQ(patch.getData(ZqPatch::PollFlagData, size), nullptr);

    // 138: none, assigned, assigned and active (the first assignment's source at 1).
    patch.assignments().createAssignment(AssignKeyswitch, 2, 0, ZqPatch::kPartMute, ZqAssignment::ModeNormal);
    patch.assignments().createAssignment(AssignKeyswitch, 5, 0, ZqPatch::kPartMute, ZqAssignment::ModeNormal);
    patch.assignments().getFirstAssignment(AssignKeyswitch, 5)->setSourceValue(1.0f);
    const auto status = rig.read<std::array<std::int32_t, 32>>(ZqPatch::KeyswitchStatusData, 128);
    for (int k = 0; k < 32; ++k)
        EXPECT_EQ(status[static_cast<size_t>(k)], k == 2 ? 1 : (k == 5 ? 3 : 0)) << k;
}

TEST(PatchData, ObserversHearOfAssignmentsNamesAndPartMuteAndSolo)
{
    PatchRig rig;
    ZqPatch& patch = *rig.patch;
    qkDSP* part = patch.getPartPointer(1);
    ASSERT_TRUE(part);
    Recorder patchHears;
    Recorder partHears;
    ASSERT_TRUE(patch.addObserver(&patchHears));
    ASSERT_TRUE(part->addObserver(&partHears));

    // Creating: the patch first, then the part, code 133 + type with byte 1.
    patch.assignments().createAssignment(AssignEdit, 1, 1, 3, ZqAssignment::ModeNormal);
    ASSERT_EQ(patchHears.heard.size(), 1u);
    EXPECT_EQ(patchHears.heard[0].code, 133 + AssignEdit);
    EXPECT_EQ(patchHears.heard[0].index, 3);
    EXPECT_EQ(patchHears.heard[0].byte, 1);
    EXPECT_EQ(patchHears.heard[0].dsp, &patch);
    ASSERT_EQ(partHears.heard.size(), 1u);
    EXPECT_EQ(partHears.heard[0].code, 133 + AssignEdit);
    EXPECT_EQ(partHears.heard[0].dsp, part);

    // Deleting: byte 0, the part first.
    patchHears.heard.clear();
    partHears.heard.clear();
    patch.assignments().deleteAssignment(AssignEdit, 1, patch.assignments().getFirstAssignment(AssignEdit, 1));
    ASSERT_EQ(patchHears.heard.size(), 1u);
    ASSERT_EQ(partHears.heard.size(), 1u);
    EXPECT_EQ(patchHears.heard[0].byte, 0);
    EXPECT_EQ(partHears.heard[0].byte, 0);

    // An assignment to the patch's own parameter reaches the patch's observers only.
    patchHears.heard.clear();
    partHears.heard.clear();
    patch.assignments().createAssignment(AssignCC, 20, -1, PP::Pan, ZqAssignment::ModeNormal);
    ASSERT_EQ(patchHears.heard.size(), 1u);
    EXPECT_EQ(patchHears.heard[0].code, 133 + AssignCC);
    EXPECT_EQ(patchHears.heard[0].index, PP::Pan);
    EXPECT_TRUE(partHears.heard.empty());

    // A new part name: code 131 with the part's index to the patch's observers; a null name nothing.
    patchHears.heard.clear();
    patch.setPartName(1, "renamed");
    patch.setPartName(1, nullptr);
    ASSERT_EQ(patchHears.heard.size(), 1u);
    EXPECT_EQ(patchHears.heard[0].code, ZqPatch::kPartRenamed);
    EXPECT_EQ(patchHears.heard[0].index, 1);
    EXPECT_EQ(patch.getPartName(1), "renamed");

    // Part mute and solo: code 1 with the id to the part's observers.
    partHears.heard.clear();
    patch.setPartParameter(1, ZqPatch::kPartMute, 1.0f);
    patch.setPartParameter(1, ZqPatch::kPartSolo, 0.0f);
    ASSERT_EQ(partHears.heard.size(), 2u);
    EXPECT_EQ(partHears.heard[0].code, qkObserver::kParameterSet);
    EXPECT_EQ(partHears.heard[0].index, static_cast<int>(ZqPatch::kPartMute));
    EXPECT_FLOAT_EQ(partHears.heard[0].value, 1.0f);
    EXPECT_EQ(partHears.heard[1].index, static_cast<int>(ZqPatch::kPartSolo));
    EXPECT_TRUE(patch.partMuted(1));

    patch.removeObserver(&patchHears);
    part->removeObserver(&partHears);
}

// A controller moving a part's mute on the audio thread: the part's observer
// chain keeps the change for its idle pass, and nothing there allocates or locks.
TEST(PatchData, PartMuteOffTheIdleThreadReachesObserversAtIdle)
{
    PatchRig rig;
    ZqPatch& patch = *rig.patch;
    qkDSP* part = patch.getPartPointer(0);
    ASSERT_TRUE(part);
    Recorder hears;
    hears.heard.reserve(8);
    ASSERT_TRUE(part->addObserver(&hears));
    patch.assignments().createAssignment(AssignCC, 20, 0, ZqPatch::kPartMute, ZqAssignment::ModeNormal);
    hears.heard.clear();

    ulvo::RealtimeScope::Counts counts;
    std::thread audio([&] {
        ulvo::RealtimeScope scope;
        patch.assignments().handleSlot(AssignCC, 20, 1.0f);
        counts = scope.counts();
    });
    audio.join();
    if (ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook | ulvo::RealtimeScope::LockHook)) {
        EXPECT_TRUE(counts.clean()) << counts.allocations << " " << counts.lockWaits << " " << counts.logCalls;
    }
    EXPECT_TRUE(patch.partMuted(0));
    EXPECT_TRUE(hears.heard.empty());
    part->idle();
    ASSERT_EQ(hears.heard.size(), 1u);
    EXPECT_EQ(hears.heard[0].index, static_cast<int>(ZqPatch::kPartMute));
    EXPECT_FLOAT_EQ(hears.heard[0].value, 1.0f);
    part->removeObserver(&hears);
}

// The shared table changes for every reader when the first patch is made, so
// the check runs in a fresh process of its own.
TEST(PatchData, LfoOnesRateDefaultsToItsPatchValueOnceAPatchIsConstructed)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const bool before = PP::s_getParameterInfo(PP::Mod1Rate)->defaultValue == 0.5f;
            ZqPatch patch(nullptr, nullptr);
            const bool after = PP::s_getParameterInfo(PP::Mod1Rate)->defaultValue == PP::kConstructedMod1Rate;
            const bool applied = patch.getParameter(PP::Mod1Rate) == PP::kConstructedMod1Rate;
            const bool otherRate = PP::s_getParameterInfo(PP::Mod2Rate)->defaultValue == 0.5f;
            std::exit(before && after && applied && otherRate ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace

// What a patch answers its parts for the ids a host fills: "keyr" and "dmf2"
// from the patch's slice player (none, or its slices), "mgrv" from its
// instance's master groove part, "acnt" from nothing here; an answer set for
// a tool or test comes first.
TEST(PatchData, TheHostsIdsComeFromTheSlicePlayerAndTheInstance)
{
    ZqInstance instance(ZqStreamInfo { 2, 2 });
    const auto make = [&instance](const std::string& text) {
        return instance.createPatch(text.c_str(), static_cast<long>(text.size() + 1));
    };
    const auto keyRange = [](qkDSP* sequencer) {
        long size = 0;
        const char* answer = sequencer->getData(qkFourCC("keyr"), size);
        std::int32_t value = -1;
        if (answer && size == 4)
            std::memcpy(&value, answer, 4);
        return value;
    };
    // A slice sequencer alone takes 127; beside a slice player without a loop, its count of 0 slices.
    const std::unique_ptr<ZqPatch> alone = make("<ZqPatch><ZqPart Type='SliceSequencer'/></ZqPatch>");
    ASSERT_TRUE(alone && alone->getPartPointer(0));
    EXPECT_EQ(keyRange(alone->getPartPointer(0)), 127);
    const std::unique_ptr<ZqPatch> sliced
        = make("<ZqPatch><ZqPart Type='SliceSequencer' Children='1'/><ZqPart Type='SlicePlayer'/></ZqPatch>");
    ASSERT_TRUE(sliced && sliced->getPartPointer(0) && sliced->getPartPointer(1));
    EXPECT_EQ(keyRange(sliced->getPartPointer(0)), 0);
    long size = 0;
    EXPECT_EQ(sliced->getData(ZqPatch::kSliceMidiFileId, size), nullptr); // no slices, no file
    const std::int32_t eight = 8;
    sliced->setPartAnswer(ZqPatch::kKeyRangeId, &eight, 4);
    EXPECT_EQ(keyRange(sliced->getPartPointer(0)), 8);

    // The master groove of a live patch reaches every patch of the instance at the next idle pass.
    ASSERT_TRUE(instance.setPatchSlot(0, make("<ZqPatch><ZqPart Type='TarkelMasterGroove'/></ZqPatch>"), false, true));
    qkDSP* groove = instance.patchSlot(0)->getPartPointer(0);
    ASSERT_NE(groove, nullptr);
    groove->setParameter(1, 1.0f);
    EXPECT_EQ(sliced->getData(ZqPatch::kMasterGrooveId, size), nullptr);
    instance.idlePatches();
    const char* answer = sliced->getData(ZqPatch::kMasterGrooveId, size);
    ASSERT_NE(answer, nullptr);
    ASSERT_EQ(size, 64);
    long scaledSize = 0;
    const char* scaled = groove->getData(10, scaledSize);
    ASSERT_EQ(scaledSize, 64);
    EXPECT_EQ(std::memcmp(answer, scaled, 64), 0);
    EXPECT_EQ(sliced->getData(ZqPatch::kAccentsId, size), nullptr);
    EXPECT_EQ(size, 0);
    // The groove's patch leaves: the answer goes with it.
    ASSERT_TRUE(instance.setPatchSlot(0, nullptr, false, true));
    instance.idlePatches();
    EXPECT_EQ(sliced->getData(ZqPatch::kMasterGrooveId, size), nullptr);
}
