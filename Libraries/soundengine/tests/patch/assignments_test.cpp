// Assignments: the modes, relative assignments around a knob position, the
// default list of a new patch, keyswitch and smart knob rules, automation
// lanes, and that nothing is freed while a source is still walking a list.
#include "soundengine/framework/zqassignment.h"
#include "soundengine/framework/zqparametertypes.h"
#include "soundengine/framework/zqpart.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <string>
#include <thread>
#include <vector>

namespace
{

// A table of `count` percent parameters named "P<i>", with on/off ones where asked.
std::vector<qkParameterInfo> table(int count, const std::vector<int>& onOff = {})
{
    static std::deque<std::string> names;
    std::vector<qkParameterInfo> rows;
    for (int i = 0; i < count; ++i) {
        names.push_back("P" + std::to_string(i));
        const char* name = names.back().c_str();
        names.push_back("Label " + std::to_string(i));
        bool isOnOff = false;
        for (int k : onOff)
            isOnOff = isOnOff || k == i;
        const qkParameterType* type = isOnOff ? static_cast<const qkParameterType*>(&ZqParameterTypes::P_OffOn())
                                              : &ZqParameterTypes::P_Percent();
        rows.emplace_back(i, name, 0, 0.5f, names.back().c_str(), type, nullptr, 0);
    }
    return rows;
}

// A patch of one part as far as assignments see it.
struct Host : ZqAssignmentHost {
    Host()
    {
        patch.part = std::make_unique<qkDSP>(table(129));
        patch.initKnobPositions();
        part.part = std::make_unique<qkDSP>(table(8, { 2 }));
        part.name = "Synth";
        part.initKnobPositions();
    }

    ZqPartChain* assignmentPatchChain() override { return &patch; }
    ZqPartChain* assignmentPartChain(int index) override { return index == 0 ? &part : nullptr; }
    int assignmentNumParts() const override { return 1; }
    void setAssignmentDestination(ZqPartChain* chain, long param, float value) noexcept override
    {
        if (param == ZqAssignment::kMute || param == ZqAssignment::kSolo) {
            const bool on = ZqPatchAssignments::setKnobPosition(*chain, param, value, false) >= 0.5f;
            (param == ZqAssignment::kMute ? chain->muted : chain->soloed) = on;
            return;
        }
        chain->part->setParameter(param, ZqPatchAssignments::setKnobPosition(*chain, param, value, true));
    }
    void assignmentsHandled() noexcept override { handled.fetch_add(1); }
    void notifyAssignmentChange(ZqPartChain*, int code, long, std::uint8_t value) override
    {
        notifications.push_back(code * 10 + value);
    }
    int currentKeyswitch() const override { return keyswitch; }
    void clearCurrentKeyswitch() override { keyswitch = -1; }

    ZqPartChain patch;
    ZqPartChain part;
    std::atomic<int> handled { 0 };
    std::vector<int> notifications;
    int keyswitch = -1;
    ZqPatchAssignments assigned { *this };
};

int listLength(const ZqAssignment* a)
{
    int n = 0;
    for (; a; a = a->next())
        ++n;
    return n;
}

TEST(Assignment, EachModeTurnsSourceValuesIntoDestinationValues)
{
    struct Case {
        ZqAssignment::Mode mode;
        float min, max;
        std::vector<float> inputs;
        std::vector<float> outputs;
    };
    const std::vector<Case> cases = {
        { ZqAssignment::ModeNormal, 0.2f, 0.6f, { 0.0f, 0.5f, 1.0f }, { 0.2f, 0.4f, 0.6f } },
        { ZqAssignment::ModeSwitch, 0.2f, 0.8f, { 0.49f, 0.5f }, { 0.2f, 0.8f } },
        { ZqAssignment::ModeRelative, 0.0f, 1.0f, { 0.3f }, { 0.3f } },
        { ZqAssignment::ModeProportional, 0.2f, 0.8f, { 0.3f }, { 0.3f } },
        { ZqAssignment::ModeCurrent, 0.2f, 0.8f, { 1.0f, -1.0f }, { 0.8f, -1.0f } },
        { ZqAssignment::ModeTrigger, 0.2f, 0.8f, { 0.5f, -1.0f }, { 0.8f, -1.0f } },
        // Three note-ons give max, min, max; note-offs change nothing.
        { ZqAssignment::ModeToggle, 0.1f, 0.9f, { 1.0f, -1.0f, 1.0f, -1.0f, 1.0f },
            { 0.9f, -1.0f, 0.1f, -1.0f, 0.9f } },
        { ZqAssignment::ModeHeld, 0.1f, 0.9f, { 1.0f, -1.0f }, { 0.9f, 0.1f } },
        { ZqAssignment::ModeVelocity, 0.0f, 0.5f, { 0.5f, -1.0f }, { 0.25f, -1.0f } },
        { ZqAssignment::ModeGlide, 0.2f, 0.8f, { 0.7f }, { 0.7f } },
        { ZqAssignment::ModeDrumPad, 0.2f, 0.8f, { 0.7f }, { 0.7f } },
        { static_cast<ZqAssignment::Mode>(14), 0.2f, 0.8f, { 0.7f }, { 0.7f } },
    };
    for (const Case& c : cases) {
        ZqAssignment a;
        a.setMode(c.mode);
        a.setMin(c.min);
        a.setMax(c.max);
        for (size_t i = 0; i < c.inputs.size(); ++i)
            EXPECT_FLOAT_EQ(a.apply(c.inputs[i]), c.outputs[i]) << "mode " << c.mode << " step " << i;
    }
    ZqAssignment inactive;
    inactive.setActive(false);
    EXPECT_EQ(inactive.apply(0.7f), -1.0f);
    EXPECT_EQ(inactive.keyswitchLostFocus(), -1.0f);

    EXPECT_EQ(ZqAssignment::modeFromText("Toggle"), ZqAssignment::ModeToggle);
    EXPECT_EQ(ZqAssignment::modeFromText("Trigger"), ZqAssignment::ModeTrigger);
    EXPECT_EQ(ZqAssignment::modeFromText("toggle"), ZqAssignment::ModeNormal);
    EXPECT_STREQ(ZqAssignment::modeName(ZqAssignment::ModeDrumPad), "DrumPad");
    EXPECT_EQ(ZqAssignment::modeName(ZqAssignment::ModeNormal), nullptr);
}

TEST(Assignment, ARelativeControllerMovesTheDestinationAroundTheKnob)
{
    Host host;
    host.setAssignmentDestination(&host.part, 1, 0.8f);
    host.assigned.createAssignment(AssignCC, 20, 0, 1, ZqAssignment::ModeRelative);
    ZqAssignment* relative = host.assigned.getFirstAssignment(AssignCC, 20);
    ASSERT_NE(relative, nullptr);
    EXPECT_TRUE(ZqPatchAssignments::hasRelativeAssignments(host.part, 1));
    host.assigned.handleSlot(AssignCC, 20, 0.75f); // offset +0.5
    EXPECT_FLOAT_EQ(host.part.part->getParameter(1), 1.0f); // clamped
    EXPECT_FLOAT_EQ(host.part.knobPositions[1].value, 0.8f);
    host.assigned.handleSlot(AssignCC, 20, 0.25f); // offset -0.5
    EXPECT_NEAR(host.part.part->getParameter(1), 0.3f, 1e-6);

    // Leaving the knob's list puts the destination back on the knob.
    host.assigned.deleteAssignment(AssignCC, 20, relative);
    EXPECT_FALSE(ZqPatchAssignments::hasRelativeAssignments(host.part, 1));
    EXPECT_FLOAT_EQ(host.part.part->getParameter(1), 0.8f);

    // Mute compares the unclamped sum with one half.
    host.assigned.createAssignment(AssignCC, 21, 0, ZqAssignment::kMute, ZqAssignment::ModeRelative);
    host.assigned.handleSlot(AssignCC, 21, 0.9f);
    EXPECT_TRUE(host.part.muted);
    host.assigned.handleSlot(AssignCC, 21, 0.5f);
    EXPECT_FALSE(host.part.muted);
}

TEST(Assignment, AnExplicitControllerReplacesTheDefaultListOnlyOnce)
{
    Host host;
    host.assigned.setDefaultAssignments();
    ZqAssignment* level = host.assigned.getFirstAssignment(AssignCC, 7);
    ASSERT_NE(level, nullptr);
    EXPECT_TRUE(level->isDefault());
    EXPECT_EQ(level->getParamIndex(), 3);
    const ZqAssignment* glide = host.assigned.getFirstAssignment(AssignCC, 65);
    ASSERT_NE(glide, nullptr);
    EXPECT_EQ(glide->getMode(), ZqAssignment::ModeSwitch);
    EXPECT_FLOAT_EQ(glide->getMin(), 0.33333334f);
    for (int k = 0; k < 6; ++k) {
        const ZqAssignment* knob = host.assigned.getFirstAssignment(AssignCC, ZqPatchAssignments::kDefaultKnobCCs[k]);
        ASSERT_NE(knob, nullptr);
        EXPECT_EQ(knob->getParamIndex(), 41 + k);
    }
    EXPECT_EQ(host.assigned.getFirstAssignment(AssignCC, 10)->getParamIndex(), 4);
    EXPECT_EQ(host.assigned.getFirstAssignment(AssignCC, 5)->getParamIndex(), 38);

    host.assigned.createAssignment(AssignCC, 7, 0, 1, ZqAssignment::ModeNormal);
    const ZqAssignment* first = host.assigned.getFirstAssignment(AssignCC, 7);
    EXPECT_FALSE(first->isDefault());
    EXPECT_EQ(first->getPartChainPointer(), &host.part);
    EXPECT_EQ(listLength(first), 1);
    host.assigned.createAssignment(AssignCC, 7, 0, 0, ZqAssignment::ModeNormal);
    EXPECT_EQ(listLength(host.assigned.getFirstAssignment(AssignCC, 7)), 2);

    // The replaced default waits for a completed block.
    EXPECT_EQ(host.assigned.retiredCount(), 1);
    EXPECT_EQ(host.assigned.freeRetired(), 0);
    host.assigned.blockCompleted();
    EXPECT_EQ(host.assigned.freeRetired(), 1);
    EXPECT_EQ(host.assigned.retiredCount(), 0);

    // Out of range does nothing.
    host.assigned.createAssignment(AssignCC, 132, 0, 0, ZqAssignment::ModeNormal);
    host.assigned.createAssignment(7, 0, 0, 0, ZqAssignment::ModeNormal);
    host.assigned.createAssignment(AssignCC, 1, 1, 0, ZqAssignment::ModeNormal);
    host.assigned.createAssignment(AssignCC, 1, -2, 0, ZqAssignment::ModeNormal);
    EXPECT_EQ(host.assigned.getFirstAssignment(AssignCC, 1), nullptr);
    EXPECT_EQ(host.assigned.getFirstAssignment(AssignCC, 132), nullptr);
    int count = 0;
    EXPECT_NE(host.assigned.getAssignmentArray(AssignAutoLane, &count), nullptr);
    EXPECT_EQ(count, 12);
    EXPECT_EQ(host.assigned.getAssignmentArray(5, &count), nullptr);
    EXPECT_EQ(count, 12);
}

TEST(Assignment, KeyswitchesRecallValuesOrSwitchOnOffParameters)
{
    Host host;
    host.assigned.createAssignment(AssignKeyswitch, 3, 0, 2, ZqAssignment::ModeNormal); // on/off
    const ZqAssignment* onOff = host.assigned.getFirstAssignment(AssignKeyswitch, 3);
    ASSERT_NE(onOff, nullptr);
    EXPECT_EQ(onOff->getMode(), ZqAssignment::ModeCurrent);
    EXPECT_EQ(onOff->getMin(), 0.0f);
    EXPECT_EQ(onOff->getMax(), 1.0f);

    host.part.part->setParameter(4, 0.3f);
    host.assigned.createAssignment(AssignKeyswitch, 4, 0, 4, ZqAssignment::ModeNormal);
    const ZqAssignment* recall = host.assigned.getFirstAssignment(AssignKeyswitch, 4);
    EXPECT_EQ(recall->getMode(), ZqAssignment::ModeTrigger);
    EXPECT_FLOAT_EQ(recall->getMin(), 0.3f);
    EXPECT_FLOAT_EQ(recall->getMax(), 0.3f);

    // The current keyswitch loses its last assignment and has no name: none is current.
    host.keyswitch = 4;
    host.assigned.deleteAssignment(AssignKeyswitch, 4, const_cast<ZqAssignment*>(recall));
    EXPECT_EQ(host.keyswitch, -1);
    host.keyswitch = 3;
    host.assigned.setAssignmentSourceName(AssignKeyswitch, 3, "Legato");
    host.assigned.deleteAssignment(AssignKeyswitch, 3, const_cast<ZqAssignment*>(onOff));
    EXPECT_EQ(host.keyswitch, 3); // named: it stays
    // Observers heard of the creations (1) and deletions (0) with code 133 + type.
    EXPECT_EQ(host.notifications.front(), 1351);
    EXPECT_EQ(host.notifications.back(), 1350);
}

TEST(Assignment, SmartKnobsAreNamedAfterTheirFirstDestination)
{
    Host host;
    EXPECT_STREQ(host.assigned.getAssignmentSourceName(AssignEdit, 2), "3");
    host.assigned.createAssignment(AssignEdit, 2, 0, 5, ZqAssignment::ModeNormal);
    EXPECT_STREQ(host.assigned.getAssignmentSourceName(AssignEdit, 2), "Label 5");
    host.assigned.deleteAssignment(AssignEdit, 2, host.assigned.getFirstAssignment(AssignEdit, 2));
    EXPECT_STREQ(host.assigned.getAssignmentSourceName(AssignEdit, 2), "");
    host.assigned.createAssignment(AssignEdit, 2, 0, ZqAssignment::kMute, ZqAssignment::ModeNormal);
    EXPECT_STREQ(host.assigned.getAssignmentSourceName(AssignEdit, 2), "Synth");
    host.assigned.setAssignmentSourceName(AssignEdit, 2, "3"); // the default text removes the name
    EXPECT_EQ(host.assigned.storedSourceName(AssignEdit, 2), nullptr);
    host.assigned.setAssignmentSourceName(AssignCC, 74, "Cutoff");
    EXPECT_STREQ(host.assigned.getAssignmentSourceName(AssignCC, 74), "Cutoff");
    host.assigned.setAssignmentSourceName(AssignCC, 74, nullptr);
    EXPECT_EQ(host.assigned.getAssignmentSourceName(AssignCC, 74), nullptr);
    EXPECT_EQ(host.assigned.getAssignmentSourceName(AssignDrumPad, 0), nullptr);

    EXPECT_EQ(ZqPatchAssignments::findParamByName(host.part.part.get(), "P3"), 3);
    EXPECT_EQ(ZqPatchAssignments::findParamByName(host.part.part.get(), "Mute"), ZqAssignment::kMute);
    EXPECT_EQ(ZqPatchAssignments::findParamByName(host.part.part.get(), "Solo"), ZqAssignment::kSolo);
    EXPECT_EQ(ZqPatchAssignments::findParamByName(host.part.part.get(), "p3"), -1);
    EXPECT_EQ(ZqPatchAssignments::findParamByName(host.part.part.get(), nullptr), -1);
}

TEST(Assignment, DisablingALaneDrivesItsDestinationsToTheMiddleFirst)
{
    Host host;
    host.assigned.createAssignment(AssignAutoLane, 11, 0, 3, ZqAssignment::ModeNormal, nullptr, 0.0f, 1.0f);
    host.assigned.setAutoLaneValue(11, 0.9f);
    EXPECT_FLOAT_EQ(host.part.part->getParameter(3), 0.9f);
    host.assigned.enableAutoLane(11, false);
    EXPECT_FLOAT_EQ(host.part.part->getParameter(3), 0.5f);
    host.assigned.setAutoLaneValue(11, 0.1f);
    EXPECT_FLOAT_EQ(host.part.part->getParameter(3), 0.5f); // inactive
    host.assigned.enableAutoLane(11, true);
    host.assigned.setAutoLaneValue(11, 0.1f);
    EXPECT_FLOAT_EQ(host.part.part->getParameter(3), 0.1f);
}

TEST(Assignment, DeletingAPartsAssignmentsLeavesTheOthers)
{
    Host host;
    host.assigned.createAssignment(AssignCC, 1, 0, 1, ZqAssignment::ModeNormal);
    host.assigned.createAssignment(AssignCC, 1, -1, 3, ZqAssignment::ModeNormal);
    host.assigned.createAssignment(AssignDrumPad, 15, 0, 0, ZqAssignment::ModeDrumPad);
    host.assigned.createAssignment(AssignCC, 2, 0, 6, ZqAssignment::ModeRelative);
    host.assigned.deleteAssignments(0);
    const ZqAssignment* left = host.assigned.getFirstAssignment(AssignCC, 1);
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(left->getPartChainPointer(), &host.patch);
    EXPECT_EQ(left->next(), nullptr);
    EXPECT_EQ(host.assigned.getFirstAssignment(AssignDrumPad, 15), nullptr);
    EXPECT_FALSE(ZqPatchAssignments::hasRelativeAssignments(host.part, 6));
    host.assigned.blockCompleted();
    EXPECT_EQ(host.assigned.freeRetired(), 3);
}

// A source moving on another thread while the idle side replaces and deletes
// assignments: nothing it walks is freed before a block completes.
TEST(Assignment, ListsChangeUnderAMovingSourceWithoutFreeingWhatItWalks)
{
    Host host;
    host.assigned.setDefaultAssignments();
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::thread audio([&] {
        float v = 0.0f;
        while (!stop.load()) {
            host.assigned.handleSlot(AssignCC, 7, v);
            host.assigned.handleSlot(AssignCC, 8, v);
            v = v > 0.9f ? 0.0f : v + 0.01f;
            host.assigned.blockCompleted();
            blocks.fetch_add(1);
        }
    });
    for (int round = 0; round < 2000; ++round) {
        host.assigned.createAssignment(AssignCC, 8, 0, round % 8, ZqAssignment::ModeNormal);
        if (round % 3 == 0)
            host.assigned.deleteAssignment(AssignCC, 8, host.assigned.getFirstAssignment(AssignCC, 8));
        if (round % 50 == 0)
            host.assigned.deleteAssignments(0);
        host.assigned.freeRetired();
    }
    while (blocks.load() < 10)
        std::this_thread::yield();
    stop = true;
    audio.join();
    host.assigned.blockCompleted();
    host.assigned.freeRetired();
    EXPECT_EQ(host.assigned.retiredCount(), 0);
    EXPECT_GT(host.handled.load(), 0);
}

} // namespace
