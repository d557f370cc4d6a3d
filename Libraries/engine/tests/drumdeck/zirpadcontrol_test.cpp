// The drum pads of a drum deck over its real patch: each pad's properties,
// the engine addresses its bound properties reach (pads 1, 3 and 8 of deck
// 2), the lane blocks, the redirects, and leaving the engine timer.
#include "drumdecktestsupport.h"

#include "state/redirectproperty.h"
#include "state/translators/actiontranslators.h"
#include "state/translators/colortranslator.h"
#include "state/translators/integertranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/twostatetranslator.h"
#include "state/translators/zirlanetranslator.h"

#include "soundengine/framework/qkdsp.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <array>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

using drumdecktest::DrumDeckRig;

namespace
{

std::string padLeaf(int pad, const char* name)
{
    return "Pad" + std::to_string(pad) + "/" + name;
}

// A stand-in sequencer without parameters: lane blocks of the sizes the test sets.
class LaneSource : public qkDSP
{
public:
    LaneSource()
        : qkDSP(nullptr, nullptr)
    {
    }
    const char* getData(long id, long& size) override
    {
        const auto it = blocks.find(id);
        if (it == blocks.end())
            return qkDSP::getData(id, size);
        size = static_cast<long>(it->second.size());
        return it->second.data();
    }
    std::map<long, std::vector<char>> blocks;
};

TEST(ZIRPadControl, BoundPropertiesReachTheirEngineAddresses)
{
    DrumDeckRig rig(2);
    ZIRControl& deck = *rig.deck;
    ASSERT_TRUE(deck.liveDrumModule() && deck.liveSequencer());
    struct Row {
        int pad; // counted from 1
        const char* property;
        bool sequencer; // else the drum module
        long address;
        const char* engineName;
    };
    const Row rows[] = {
        { 1, "Pitch", false, 9, "A_Pitch" },
        { 1, "Level", false, 39, "A_Level" },
        { 1, "Steps", true, 49, "Steps1" },
        { 3, "Pitch", false, 171, "C_Pitch" },
        { 3, "Level", false, 201, "C_Level" },
        { 3, "Decay", false, 175, "C_Decay" },
        { 3, "MuteGroup", false, 168, "C_Group" },
        { 3, "FilterCutoff", false, 172, "C_Cutoff" },
        { 3, "FilterResonance", false, 173, "C_Reso" },
        { 3, "Steps", true, 51, "Steps3" },
        { 3, "Mute", true, 27, "Mute3" },
        { 3, "PatternHasSteps", true, 59, "PatternHasSteps3" },
        { 3, "SamplePath", false, 1332, "C1_Wave" },
        { 8, "Level", false, 606, "H_Level" },
        { 8, "SamplePath", false, 1407, "H1_Wave" },
    };
    for (const Row& row : rows) {
        const std::string leaf = padLeaf(row.pad, row.property);
        SCOPED_TRACE(leaf);
        EXPECT_EQ(rig.path(leaf), "/Engine/Deck2/ZIR/" + leaf);
        qkDSP* const part = row.sequencer ? deck.liveSequencer() : deck.liveDrumModule();
        const qkParameterInfo* info = part->getParameterInfo(row.address);
        ASSERT_NE(info, nullptr);
        EXPECT_STREQ(info->name, row.engineName);
        const ulvo::refptr<Property> property = rig.property(leaf);
        ASSERT_TRUE(property);
        EXPECT_TRUE(DrumDeckRig::observes(deck.pads()[static_cast<size_t>(row.pad - 1)].get(), property));
        // A change of the property reaches exactly that address.
        if (const ulvo::refptr<NormalizedFloatTranslator> value = translatorOf<NormalizedFloatTranslator>(property)) {
            const float before = part->getParameter(row.address);
            value->setValue(0.75f);
            // Pitch travels on the semitone curve, the others as they are.
            if (std::string(row.property) == "Pitch")
                EXPECT_GT(part->getParameter(row.address), before);
            else
                EXPECT_FLOAT_EQ(part->getParameter(row.address), 0.75f);
        } else if (const ulvo::refptr<StringListTranslator> list = translatorOf<StringListTranslator>(property)) {
            list->setCurrentIdx(1);
            EXPECT_EQ(value2QString(part, static_cast<int>(row.address)), list->string());
        } else if (const ulvo::refptr<TwoStateTranslator> onOff = translatorOf<TwoStateTranslator>(property)) {
            onOff->toggle(true);
            EXPECT_GT(part->getParameter(row.address), 0.5f);
            onOff->toggle(false);
        } else {
            EXPECT_TRUE(translatorOf<StringTranslator>(property)) << "a text";
        }
    }
    // The lanes of pattern p are sequencer data 79 + 8p + i.
    EXPECT_EQ(ZIRPadControl::laneData(2, 0), 95);
    EXPECT_EQ(ZIRPadControl::laneData(2, 7), 102);
    EXPECT_EQ(ZIRPadControl::laneData(7, 7), 142);
    for (int pad : { 1, 3, 8 }) {
        for (int lane = 0; lane < 8; ++lane) {
            const ulvo::refptr<Property> property
                = rig.property(padLeaf(pad, ("Lane" + std::to_string(lane + 1)).c_str()));
            ASSERT_TRUE(property);
            ASSERT_TRUE(ZIRLaneTranslator::isValidLane(property->state()));
            long size = 0;
            const char* block = deck.liveSequencer()->getData(ZIRPadControl::laneData(pad - 1, lane), size);
            ASSERT_EQ(size, 1024);
            EXPECT_EQ(std::memcmp(property->state().data(), block, 1024), 0) << "pad " << pad << " lane " << lane;
        }
    }
}

TEST(ZIRPadControl, PropertiesStartAsTheDrumModuleAndTheTableSay)
{
    DrumDeckRig rig(2);
    const ZIRPadControl& pad3 = *rig.deck->pads()[2];
    EXPECT_EQ(pad3.padIndex(), 2);
    EXPECT_EQ(pad3.deckIndex(), 1);
    EXPECT_EQ(rig.text("Pad3/Name"), "Pad 3");
    EXPECT_EQ(rig.text("Pad3/PatternName"), "Pattern 3");
    // The module's own default level, bit for bit.
    const ulvo::refptr<NormalizedFloatTranslator> level = rig.at<NormalizedFloatTranslator>("Pad3/Level");
    ASSERT_TRUE(level);
    const float expected = 0.501187f;
    std::uint32_t bits = 0;
    const float value = level->value();
    std::memcpy(&bits, &value, sizeof bits);
    EXPECT_EQ(bits, 0x3F004DCBu) << value;
    EXPECT_FLOAT_EQ(value, expected);
    EXPECT_FLOAT_EQ(rig.at<NormalizedFloatTranslator>("Pad3/Pitch")->value(), 0.5f);
    EXPECT_FLOAT_EQ(rig.at<NormalizedFloatTranslator>("Pad3/Decay")->value(), 1.0f);
    EXPECT_FLOAT_EQ(rig.at<NormalizedFloatTranslator>("Pad3/FilterCutoff")->value(), 1.0f);
    EXPECT_FLOAT_EQ(rig.at<NormalizedFloatTranslator>("Pad3/FilterResonance")->value(), 0.2f);
    EXPECT_EQ(
        rig.at<StringListTranslator>("Pad3/MuteGroup")->getQStringList(), (QStringList { "Off", "A", "B", "C", "D" }));
    EXPECT_EQ(rig.text("Pad3/MuteGroup"), "Off");
    EXPECT_EQ(rig.at<StringListTranslator>("Pad3/Steps")->getQStringList(),
        (QStringList { "1 Bar", "2 Bars", "4 Bars", "1 Bar T", "2 Bars T", "4 Bars T" }));
    EXPECT_EQ(rig.text("Pad3/Steps"), "1 Bar");
    EXPECT_FALSE(rig.at<TwoStateTranslator>("Pad3/Mute")->state());

    // Saved or not, observed or not, as the pad's properties are meant.
    struct Row {
        const char* name;
        bool observed;
        bool saved;
    };
    const Row rows[] = { { "Name", false, true }, { "PatternName", true, true }, { "Length", false, false },
        { "NewSamplePath", true, false }, { "SampleLoaded", true, false }, { "TriggerPad", true, false },
        { "EraseLane", true, false }, { "PlayPattern", true, false }, { "SampleTriggered", false, false },
        { "PatternState", false, false }, { "PatternActive", true, false }, { "ClearPattern", true, false },
        { "PadColor", false, true }, { "PatternColor", false, false }, { "OfflineRenderPattern", true, false },
        { "LoadSomething", true, false }, { "Eject", true, false }, { "RejectedContentFlash", false, false },
        { "Pitch", true, true }, { "Level", true, true }, { "Steps", true, true }, { "Mute", true, false },
        { "PatternHasSteps", true, false }, { "SamplePath", true, true }, { "Lane1", true, true },
        { "Lane8", true, true } };
    ZIRPadControl* const node = rig.deck->pads()[2].get();
    for (const Row& row : rows) {
        const ulvo::refptr<Property> property = rig.property(padLeaf(3, row.name));
        ASSERT_TRUE(property) << row.name;
        EXPECT_EQ(DrumDeckRig::observes(node, property), row.observed) << row.name;
        EXPECT_EQ(DrumDeckRig::lists(node, property), row.saved) << row.name;
        EXPECT_EQ(property->isUserAssignableAsOutput(), std::string(row.name) == "RejectedContentFlash") << row.name;
        EXPECT_FALSE(property->isUserAssignableAsInput()) << row.name;
    }
    for (const char* idle : { "LoadSomething", "SamplePath" })
        EXPECT_TRUE(rig.property(padLeaf(3, idle))->notifyInIdle()) << idle;
    EXPECT_EQ(rig.at<IntegerTranslator>("Pad3/TriggerPad")->unnormalized(), 0.0f);
    EXPECT_EQ(rig.at<TwoStateTranslator>("Pad3/SampleLoaded")->getQStringList(), (QStringList { "No", "Yes" }));
    EXPECT_EQ(rig.at<TwoStateTranslator>("Pad3/PatternState")->state(), true);
    EXPECT_EQ(rig.at<ActionTriggerTranslator>("Pad3/OfflineRenderPattern")->getQStringList(),
        (QStringList { "NOOP", "Render" }));
    EXPECT_EQ(rig.at<ActionTriggerTranslator>("Pad3/Eject")->getQStringList(), (QStringList { "noop", "do" }));

    // Unset colours are transparent.
    EXPECT_EQ(ZIRPadControl::kInitPadColor, QColor(QStringLiteral("transparent")));
    EXPECT_STREQ(ZIRPadControl::kPadColor, "PadColor");
    for (const char* colour : { "PadColor", "PatternColor" })
        EXPECT_EQ(ColorTranslator::stringFromState(rig.property(padLeaf(3, colour))->state()), "#00000000") << colour;

    // The combined controls exist from the start and point nowhere yet.
    for (const char* combined :
        { "CombinedPadTrigger", "CombinedShiftPadTrigger", "CombinedPadState", "CombinedPadColor" }) {
        const ulvo::refptr<RedirectProperty> redirect = rig.map->getRedirectProperty(rig.path(padLeaf(3, combined)));
        ASSERT_TRUE(redirect) << combined;
        EXPECT_FALSE(redirect->target()) << combined;
    }
    // Exactly eight pads, numbered from 1.
    EXPECT_TRUE(rig.property("Pad8/Name"));
    EXPECT_FALSE(rig.map->findProperty(rig.path("Pad9/Name")));
}

// A lane block of another size than 1024 bytes starts as an empty lane.
TEST(ZIRPadControl, LanesStartAsZerosUnlessTheBlockIsExactly1024Bytes)
{
    DrumDeckRig rig(1);
    LaneSource sequencer;
    std::vector<char> pattern(1024, 0);
    pattern[0] = 1; // step 0 on
    pattern[4] = 100;
    sequencer.blocks[ZIRPadControl::laneData(0, 0)] = pattern;
    sequencer.blocks[ZIRPadControl::laneData(0, 1)] = std::vector<char>(1000, 1);
    sequencer.blocks[ZIRPadControl::laneData(0, 2)] = std::vector<char>(1025, 1);
    ulvo::refptr<RefcountedStateNode> parent(new RefcountedStateNode(rig.engine.get(), "Loose", rig.map.get(), true));
    ulvo::refptr<ZIRPadControl> pad(new ZIRPadControl(0, 0, parent.get(), nullptr, rig.map.get(), nullptr, nullptr));
    EXPECT_TRUE(pad->sendingLanes()) << "until bound";
    EXPECT_FALSE(rig.map->findProperty("/Engine/Loose/Pad1/Lane1"));
    pad->setDSPs(&sequencer, nullptr, nullptr, nullptr);
    EXPECT_FALSE(pad->sendingLanes());
    const auto lane = [&](int n) { return rig.map->findProperty("/Engine/Loose/Pad1/Lane" + std::to_string(n)); };
    ASSERT_TRUE(lane(1) && lane(2) && lane(3) && lane(8));
    EXPECT_EQ(QByteArray(lane(1)->state().data(), lane(1)->state().size()), QByteArray(pattern.data(), 1024));
    const QByteArray zeros(1024, 0);
    for (int n : { 2, 3, 8 }) {
        ASSERT_TRUE(ZIRLaneTranslator::isValidLane(lane(n)->state())) << n;
        EXPECT_EQ(QByteArray(lane(n)->state().data(), lane(n)->state().size()), zeros) << n;
    }
    // A sequencer without parameters gives the pad no bound properties.
    EXPECT_FALSE(rig.map->findProperty("/Engine/Loose/Pad1/Steps"));
    EXPECT_FALSE(rig.map->findProperty("/Engine/Loose/Pad1/Pitch"));
}

TEST(ZIRPadControl, HitEventsKeepTheirStatusBytes)
{
    DrumDeckRig rig(1);
    ZIRPadControl& pad = *rig.deck->pads()[0];
    EXPECT_EQ(pad.noteOnEvent(), (std::array<std::uint8_t, 4> { 0x90, 0, 0, 0 }));
    EXPECT_EQ(pad.noteOffEvent(), (std::array<std::uint8_t, 4> { 0x80, 0, 0, 0 }));
    pad.initMIDICommands();
    EXPECT_EQ(pad.noteOnEvent()[0], 0x90);
    EXPECT_EQ(pad.noteOffEvent()[0], 0x80);
    EXPECT_EQ(ZIRPadControl::kFirstPadNote + pad.padIndex(), 84);
}

// The deck takes its pads off the timer on the idle thread; a pad whose last
// release comes on another thread then no longer meets a timer walking its
// receivers.
TEST(ZIRPadControl, PadsLeaveTheTimerOnTheIdleThreadBeforeTheirLastRelease)
{
    for (int round = 0; round < 20; ++round) {
        auto rig = std::make_unique<DrumDeckRig>(1);
        for (const ulvo::refptr<ZIRPadControl>& pad : rig->deck->pads())
            ASSERT_TRUE(pad->receivesTimeUpdates());
        rig->timer->process();
        rig->deck->prepareExit();
        for (const ulvo::refptr<ZIRPadControl>& pad : rig->deck->pads())
            EXPECT_FALSE(pad->receivesTimeUpdates());
        std::atomic<bool> released { false };
        std::thread releaser([&] {
            rig->deck->cleanForDestruction(true);
            rig->deck.reset();
            rig->deckNode.reset();
            released.store(true);
        });
        while (!released.load())
            rig->timer->process();
        releaser.join();
        rig->timer->process();
    }
    // Without a timer a pad receives nothing.
    DrumDeckRig rig(1);
    ulvo::refptr<ZIRPadControl> loose(
        new ZIRPadControl(0, 0, rig.engine.get(), nullptr, rig.map.get(), nullptr, nullptr));
    EXPECT_FALSE(loose->receivesTimeUpdates());
}

} // namespace
