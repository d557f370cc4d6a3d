// The saved loops of a real track deck over a click track: one-press and
// two-press creation, recall and exit, delete, the mirror of the track's
// LoopData and moves between slots.

#include "looprig.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

namespace
{

using looptest::LoopRig;

using looptest::kSamplesPerBeat;
constexpr const std::array<const char*, 8>& kPalette = looptest::kPadPalette;

std::string slotName(const char* prefix, int n, const char* suffix = "")
{
    return prefix + std::to_string(n) + suffix;
}

class SavedLoops : public looptest::ClickTrackTest
{
protected:
    void SetUp() override
    {
        ClickTrackTest::SetUp();
        if (!clickTrackReady())
            return;
        looptest::registerPadPalette(*rig.map);
        ASSERT_TRUE(rig.load(path));
        ASSERT_TRUE(rig.control->trackDeck()->eventManager()->scheduleEventForAudio(
            PlaybackEvents::TempoChange::create(120.0)));
        ASSERT_TRUE(rig.renderUntil([&] { return rig.loops().songAnalyzed() && rig.editable("LoopRegionActivate1"); }));
        loops = rig.loopData();
        ASSERT_TRUE(loops);
    }

    void playPast(double beat)
    {
        if (!rig.control->trackDeck()->isPlaying())
            rig.press("PlayPause");
        ASSERT_TRUE(rig.renderUntil([&] { return rig.beat() > beat; })) << rig.beat();
    }
    void autoLoopOf4()
    {
        rig.trigger("SetAutoLoop8");
        ASSERT_TRUE(rig.renderUntil([&] { return rig.loops().loopActive(); }));
    }
    void press(int n) { rig.trigger(slotName("LoopRegionActivate", n)); }
    bool filled(int n) const { return rig.isOn(slotName("LoopRegionFilled", n).c_str()); }
    QString name(int n) const { return rig.text(slotName("LoopRegionName", n).c_str()); }
    QString colour(int n) const { return rig.colour(slotName("LoopRegion", n, "Color").c_str()); }
    QString icon(int n) const { return rig.text(slotName("LoopRegion", n, "Icon").c_str()); }
    double in(int n) const { return rig.number(slotName("LoopRegionInPosition", n).c_str()); }
    // Stores the deck's active loop in an empty slot with one press.
    void storeActiveLoopIn(int n)
    {
        press(n);
        ASSERT_TRUE(filled(n));
    }
    void move(int from, int to)
    {
        rig.as<IntegerTranslator>(rig.track("LoopRegionMoveSource"))->setUnnormalized(from);
        rig.as<IntegerTranslator>(rig.track("LoopRegionMoveDestination"))->setUnnormalized(to);
        rig.trigger("LoopRegionMove");
        EXPECT_FALSE(rig.isOn("LoopRegionMove")) << from << " -> " << to << ": the trigger is reset";
    }

    LoopRig rig;
    ulvo::refptr<LoopData> loops;
};

TEST_F(SavedLoops, APressOnAnEmptySlotStoresTheActiveLoopAtOnce)
{
    playPast(8.2);
    autoLoopOf4();
    storeActiveLoopIn(1);
    EXPECT_EQ(name(1).toStdString(), "Loop 1");
    EXPECT_EQ(QColor(colour(1)), QColor(kPalette[0]));
    EXPECT_EQ(icon(1).toStdString(), "");
    EXPECT_EQ(icon(2).toStdString(), "loopregionin");
    EXPECT_EQ(rig.integer("LoopRegionSelectedIndex"), 0);
    EXPECT_TRUE(rig.isOn("CurrentLoopRegionIsActive"));
    EXPECT_TRUE(rig.isOn("LoopRegion1BackgroundActive"));
    EXPECT_FALSE(rig.isOn("LoopRegionActivate1"));
    ASSERT_TRUE(loops->isFilled(0));
    EXPECT_FALSE(loops->isLoopLocked(0));
    EXPECT_EQ(loops->name(0), "Loop 1");
    EXPECT_DOUBLE_EQ(loops->loopIn(0), rig.loops().loopIn() * kSamplesPerBeat);
    EXPECT_DOUBLE_EQ(loops->loopOut(0), rig.loops().loopOut() * kSamplesPerBeat);
    EXPECT_DOUBLE_EQ(in(1), loops->loopIn(0));
    EXPECT_EQ(rig.regions().activeLoopRegionIndex(), 0);
    EXPECT_EQ(rig.regions().savedLoopRegions().size(), 1u);

    // The same loop is not stored twice: slot 2 starts a creation instead.
    press(2);
    EXPECT_FALSE(filled(2));
    EXPECT_EQ(rig.integer("LoopRegionCreationIndex"), 1);
    EXPECT_TRUE(loops->isLoopLocked(1));
    EXPECT_EQ(rig.text("LoopRegionStatePath2").toStdString(), "/Engine/Deck1/Track/LoopInState");
    EXPECT_EQ(QColor(colour(2)), QColor(kPalette[1]));

    // Cancelling gives the slot back.
    rig.trigger("LoopRegionCancel");
    EXPECT_EQ(rig.integer("LoopRegionCreationIndex"), -1);
    EXPECT_FALSE(loops->isLoopLocked(1));
    EXPECT_EQ(QColor(colour(2)), QColor("#00000000"));
    EXPECT_EQ(rig.text("LoopRegionStatePath2").toStdString(), "/Engine/Deck1/Track/LoopRegionFilled2");
}

TEST_F(SavedLoops, TwoPressesCreateALoopInTheLockedSlot)
{
    playPast(4.2);
    press(3);
    EXPECT_EQ(rig.integer("LoopRegionCreationIndex"), 2);
    EXPECT_TRUE(loops->isLoopLocked(2));
    EXPECT_EQ(QColor(colour(3)), QColor(kPalette[2]));
    EXPECT_EQ(QColor(rig.colour("ActiveLoopColor")), QColor(kPalette[2]));
    EXPECT_EQ(rig.text("LoopRegionStatePath3").toStdString(), "/Engine/Deck1/Track/LoopInState");
    ASSERT_TRUE(rig.renderUntil([&] { return rig.loops().loopInPending(); }));
    EXPECT_TRUE(rig.isOn("LoopRegionState3")) << "the light follows the loop-in state";
    const double loopIn = rig.loops().loopIn();
    playPast(loopIn + 2.2);
    press(3);
    ASSERT_TRUE(rig.renderUntil([&] { return filled(3); }));
    EXPECT_EQ(rig.integer("LoopRegionCreationIndex"), -1);
    EXPECT_EQ(name(3).toStdString(), "Loop 3");
    EXPECT_FALSE(loops->isLoopLocked(2));
    EXPECT_DOUBLE_EQ(loops->loopIn(2), loopIn * kSamplesPerBeat);
    EXPECT_EQ(rig.integer("LoopRegionSelectedIndex"), 2);
    EXPECT_TRUE(rig.isOn("CurrentLoopRegionIsActive"));
    EXPECT_TRUE(rig.isOn("LoopRegion3BackgroundActive"));
    EXPECT_EQ(rig.text("LoopRegionStatePath3").toStdString(), "/Engine/Deck1/Track/LoopRegionFilled3");
    EXPECT_EQ(QColor(rig.colour("ActiveLoopColor")), QColor("#00000000"));
    EXPECT_TRUE(rig.isOn("LoopRegionState3"));
}

TEST_F(SavedLoops, APendingLoopInIsStoredInThePressedSlotAndAnotherPressMovesTheCreation)
{
    playPast(4.2);
    rig.trigger("LoopIn");
    ASSERT_TRUE(rig.renderUntil([&] { return rig.loops().loopInPending(); }));
    const double loopIn = rig.loops().loopIn();
    playPast(loopIn + 1.2);
    press(4);
    ASSERT_TRUE(rig.renderUntil([&] { return filled(4); }));
    EXPECT_DOUBLE_EQ(loops->loopIn(3), loopIn * kSamplesPerBeat);
    EXPECT_EQ(rig.integer("LoopRegionCreationIndex"), -1);
    EXPECT_EQ(rig.integer("LoopRegionSelectedIndex"), 3);

    // A creation on slot 5 gives way to one on slot 6.
    rig.trigger("LoopOut");
    ASSERT_TRUE(rig.renderUntil([&] { return !rig.loops().loopActive(); }));
    press(5);
    EXPECT_EQ(rig.integer("LoopRegionCreationIndex"), 4);
    EXPECT_TRUE(loops->isLoopLocked(4));
    press(6);
    EXPECT_EQ(rig.integer("LoopRegionCreationIndex"), 5);
    EXPECT_FALSE(loops->isLoopLocked(4));
    EXPECT_TRUE(loops->isLoopLocked(5));
    EXPECT_EQ(QColor(colour(5)), QColor("#00000000"));
    EXPECT_EQ(QColor(colour(6)), QColor(kPalette[5]));

    // Deleting the slot being created ends the creation and the deck's loop in.
    rig.trigger("LoopRegionDelete6");
    EXPECT_EQ(rig.integer("LoopRegionCreationIndex"), -1);
    EXPECT_FALSE(loops->isLoopLocked(5));
    ASSERT_TRUE(rig.renderUntil([&] { return rig.integer("CurrentLoopStatus") == 0; }));
}

TEST_F(SavedLoops, AFilledSlotRecallsItsLoopAndAPressOnTheActiveOneLeavesIt)
{
    playPast(8.2);
    autoLoopOf4();
    storeActiveLoopIn(1);
    const double savedIn = rig.loops().loopIn();
    rig.trigger("LoopOut");
    ASSERT_TRUE(rig.renderUntil([&] { return !rig.loops().loopActive(); }));
    EXPECT_FALSE(rig.isOn("CurrentLoopRegionIsActive"));

    // Another loop elsewhere, then slot 1 again.
    playPast(savedIn + 8.5);
    rig.trigger("SetAutoLoop7");
    ASSERT_TRUE(rig.renderUntil([&] { return rig.loops().loopActive(); }));
    press(1);
    // The recalled start went through the stored samples: equal up to rounding.
    ASSERT_TRUE(rig.renderUntil([&] {
        return rig.loops().loopActive() && std::fabs(rig.loops().loopIn() - savedIn) < 1e-9
            && rig.isOn("CurrentLoopRegionIsActive");
    })) << rig.loops().loopIn() - savedIn;
    EXPECT_EQ(rig.integer("LoopRegionSelectedIndex"), 0);
    EXPECT_TRUE(rig.isOn("LoopRegion1BackgroundActive"));

    press(1);
    ASSERT_TRUE(rig.renderUntil([&] { return !rig.loops().loopActive(); }));
    EXPECT_FALSE(rig.isOn("CurrentLoopRegionIsActive"));
    EXPECT_FALSE(rig.isOn("LoopRegion1BackgroundActive"));
}

TEST_F(SavedLoops, DeletingASlotEmptiesItAndItsLoopData)
{
    playPast(8.2);
    autoLoopOf4();
    storeActiveLoopIn(2);
    rig.trigger("LoopRegionDelete2");
    EXPECT_FALSE(rig.isOn("LoopRegionDelete2"));
    EXPECT_FALSE(filled(2));
    EXPECT_EQ(name(2).toStdString(), "");
    EXPECT_EQ(QColor(colour(2)), QColor("#00000000"));
    EXPECT_FALSE(loops->isFilled(1));
    EXPECT_EQ(rig.integer("LoopRegionSelectedIndex"), -1);
    ASSERT_TRUE(rig.renderUntil([&] { return !rig.loops().loopActive(); })) << "the active saved loop is left";
}

TEST_F(SavedLoops, TheMirrorFollowsTheLoopDataAndRefusesPositionsOutsideTheTrack)
{
    loops->setLoopRegion(4, 4.0 * kSamplesPerBeat, 8.0 * kSamplesPerBeat, true);
    loops->setName(4, "Intro");
    loops->setColor(4, QColor("#1ebc61"));
    EXPECT_TRUE(filled(5));
    EXPECT_EQ(name(5).toStdString(), "Intro");
    EXPECT_EQ(QColor(colour(5)), QColor("#1ebc61"));
    EXPECT_DOUBLE_EQ(in(5), 4.0 * kSamplesPerBeat);
    EXPECT_EQ(icon(5).toStdString(), "");

    const struct {
        double value;
        bool taken;
    } rows[] = { { 2.0 * kSamplesPerBeat, true }, { std::nan(""), false },
        { std::numeric_limits<double>::infinity(), false }, { -1.0, false },
        { looptest::kClickTrackSamples * 2, false }, { 8.0 * kSamplesPerBeat, false }, { 9.0 * kSamplesPerBeat, false },
        { 3.0 * kSamplesPerBeat, true } };
    for (const auto& row : rows) {
        const double before = loops->loopIn(4);
        rig.as<DoubleTranslator>(rig.track("LoopRegionSetInPosition5"))->setValue(row.value);
        EXPECT_DOUBLE_EQ(loops->loopIn(4), row.taken ? row.value : before) << row.value;
        EXPECT_DOUBLE_EQ(in(5), loops->loopIn(4)) << row.value;
    }
    // The out point stays after the in point (now at beat 3).
    const struct {
        double value;
        bool taken;
    } outRows[]
        = { { 3.0 * kSamplesPerBeat, false }, { 1.0 * kSamplesPerBeat, false }, { 6.0 * kSamplesPerBeat, true } };
    for (const auto& row : outRows) {
        const double before = loops->loopOut(4);
        rig.as<DoubleTranslator>(rig.track("LoopRegionSetOutPosition5"))->setValue(row.value);
        EXPECT_DOUBLE_EQ(loops->loopOut(4), row.taken ? row.value : before) << row.value;
    }
    // An empty slot takes no position.
    rig.as<DoubleTranslator>(rig.track("LoopRegionSetInPosition6"))->setValue(kSamplesPerBeat);
    EXPECT_FALSE(loops->isFilled(5));

    // A name written in the slot reaches the loop data.
    rig.setText("LoopRegionName5", "Drop");
    EXPECT_EQ(loops->name(4), "Drop");

    loops->removeLoopRegion(4);
    EXPECT_FALSE(filled(5));
    EXPECT_EQ(name(5).toStdString(), "");
}

TEST_F(SavedLoops, ACompletionThatStoresNothingUnlocksItsSlot)
{
    playPast(4.2);
    press(3);
    ASSERT_TRUE(loops->isLoopLocked(2));
    // The loop out came back complete but not playing: nothing is stored.
    LoopEvents::SetLoopOut done;
    done.loop = ulvoDj::LoopRegion(4.0, 8.0);
    ASSERT_FALSE(done.loop.active());
    rig.regions().onSetLoopOutEvent(&done);
    EXPECT_FALSE(loops->isLoopLocked(2));
    EXPECT_FALSE(loops->isFilled(2));
    EXPECT_FALSE(filled(3));
    EXPECT_EQ(rig.integer("LoopRegionCreationIndex"), -1);
}

TEST_F(SavedLoops, MovesOfThePlayingSavedLoopAndOntoTheSlotBeingCreated)
{
    playPast(4.2);
    autoLoopOf4();
    storeActiveLoopIn(1);
    ASSERT_TRUE(rig.isOn("CurrentLoopRegionIsActive"));
    const double loopIn = rig.loops().loopIn();

    // The playing saved loop moves with its selection and keeps playing.
    move(0, 4);
    EXPECT_TRUE(filled(5));
    EXPECT_FALSE(filled(1));
    EXPECT_EQ(rig.integer("LoopRegionSelectedIndex"), 4);
    ASSERT_TRUE(rig.renderUntil([&] { return rig.isOn("CurrentLoopRegionIsActive"); }));
    EXPECT_TRUE(rig.loops().loopActive());
    EXPECT_DOUBLE_EQ(rig.loops().loopIn(), loopIn);
    EXPECT_DOUBLE_EQ(loops->loopIn(4), loopIn * kSamplesPerBeat);
    rig.trigger("LoopOut");
    ASSERT_TRUE(rig.renderUntil([&] { return !rig.loops().loopActive(); }));

    // Onto the slot being created: the loop lands there and the creation moves to the source.
    press(3);
    ASSERT_EQ(rig.integer("LoopRegionCreationIndex"), 2);
    ASSERT_TRUE(loops->isLoopLocked(2));
    move(4, 2);
    EXPECT_TRUE(filled(3));
    EXPECT_FALSE(filled(5));
    EXPECT_DOUBLE_EQ(loops->loopIn(2), loopIn * kSamplesPerBeat);
    EXPECT_EQ(rig.integer("LoopRegionCreationIndex"), 4);
    EXPECT_TRUE(loops->isLoopLocked(4));
    EXPECT_FALSE(loops->isLoopLocked(2));
    EXPECT_FALSE(loops->isFilled(4));
}

TEST_F(SavedLoops, AnUnloadDuringATwoPressCreationUnlocksItsSlot)
{
    playPast(4.2);
    press(3);
    ASSERT_TRUE(loops->isLoopLocked(2));
    ASSERT_TRUE(rig.unload());
    rig.render(0.05);
    // The track's loop data outlives the deck: the slot must not stay locked there.
    EXPECT_FALSE(loops->isLoopLocked(2));
    EXPECT_FALSE(loops->isFilled(2));
    EXPECT_EQ(rig.integer("LoopRegionCreationIndex"), -1);
}

TEST_F(SavedLoops, AMoveExchangesBothSlotsAndRefusesAnEmptySourceOrItself)
{
    loops->setLoopRegion(0, 4.0 * kSamplesPerBeat, 8.0 * kSamplesPerBeat, true);
    loops->setName(0, "One");
    loops->setColor(0, QColor(kPalette[0]));
    loops->setLoopRegion(3, 32.0 * kSamplesPerBeat, 40.0 * kSamplesPerBeat, true);
    loops->setName(3, "Four");
    loops->setColor(3, QColor(kPalette[3]));

    move(1 - 1, 4 - 1);
    EXPECT_EQ(name(1).toStdString(), "Four");
    EXPECT_EQ(name(4).toStdString(), "One");
    EXPECT_EQ(QColor(colour(1)), QColor(kPalette[3]));
    EXPECT_EQ(QColor(colour(4)), QColor(kPalette[0]));
    EXPECT_DOUBLE_EQ(in(1), 32.0 * kSamplesPerBeat);
    EXPECT_DOUBLE_EQ(in(4), 4.0 * kSamplesPerBeat);
    EXPECT_EQ(loops->name(0), "Four");
    EXPECT_EQ(loops->name(3), "One");
    EXPECT_DOUBLE_EQ(loops->loopIn(0), 32.0 * kSamplesPerBeat);
    EXPECT_DOUBLE_EQ(loops->loopIn(3), 4.0 * kSamplesPerBeat);
    EXPECT_DOUBLE_EQ(loops->loopOut(3), 8.0 * kSamplesPerBeat);
    EXPECT_TRUE(filled(1));
    EXPECT_TRUE(filled(4));

    // Refused moves change nothing; each trigger is still reset.
    const std::vector<unsigned char> before = loops->serialize();
    for (const auto& [from, to] : { std::pair { 5, 1 }, std::pair { 0, 0 }, std::pair { -1, 2 }, std::pair { 0, 8 } })
        move(from, to);
    EXPECT_EQ(loops->serialize(), before);
    EXPECT_EQ(name(1).toStdString(), "Four");
    EXPECT_EQ(name(6).toStdString(), "");
    EXPECT_FALSE(filled(6));

    // Onto an empty slot: the loop goes, the source is emptied.
    move(0, 6);
    EXPECT_TRUE(filled(7));
    EXPECT_FALSE(filled(1));
    EXPECT_EQ(name(7).toStdString(), "Four");
    EXPECT_EQ(QColor(colour(1)), QColor("#00000000"));
    EXPECT_FALSE(loops->isFilled(0));
    EXPECT_EQ(loops->name(6), "Four");
}

using SavedLoopsOfAnUnsyncableTrack = looptest::ClickTrackTest;

TEST_F(SavedLoopsOfAnUnsyncableTrack, StayUnpressableAndPressesOnlyReset)
{
    LoopRig rig(looptest::withTrackData<looptest::UnsyncableTrackData>());
    ASSERT_TRUE(rig.load(path));
    rig.render(0.1);
    for (int n = 1; n <= LoopRegionsControl::kSlotCount; ++n)
        EXPECT_FALSE(rig.editable(slotName("LoopRegionActivate", n).c_str())) << n;
    rig.trigger("LoopRegionActivate2");
    EXPECT_FALSE(rig.isOn("LoopRegionActivate2"));
    EXPECT_EQ(rig.integer("LoopRegionCreationIndex"), -1);
    EXPECT_FALSE(rig.isOn("LoopRegionFilled2"));
}

// What a press on a saved-loop slot does, by what the deck holds before it.
enum class Given {
    NoLoop,
    ActiveLoop,
    ActiveLoopSavedInSlot1,
    LoopSavedInSlot1,
    PendingLoopIn,
    CreationInSlot3,
};

struct ActivationRow {
    const char* name;
    Given given;
    int slot; // pressed, 1-based
    int creationIndex; // afterwards
    bool filled; // the pressed slot afterwards
    int loopActive; // afterwards: 0, 1, or -1 for either
};

class SavedLoopActivation : public SavedLoops, public ::testing::WithParamInterface<ActivationRow>
{
protected:
    void arrange(Given given)
    {
        playPast(4.2);
        switch (given) {
        case Given::NoLoop:
            break;
        case Given::ActiveLoop:
            autoLoopOf4();
            break;
        case Given::ActiveLoopSavedInSlot1:
            autoLoopOf4();
            storeActiveLoopIn(1);
            break;
        case Given::LoopSavedInSlot1:
            loops->setLoopRegion(0, 16.0 * kSamplesPerBeat, 20.0 * kSamplesPerBeat, true);
            break;
        case Given::PendingLoopIn:
        case Given::CreationInSlot3:
            if (given == Given::PendingLoopIn)
                rig.trigger("LoopIn");
            else
                press(3);
            ASSERT_TRUE(rig.renderUntil([&] { return rig.loops().loopInPending(); }));
            playPast(rig.loops().loopIn() + 2.2);
            break;
        }
    }
};

TEST_P(SavedLoopActivation, APressActsByWhatTheDeckHolds)
{
    const ActivationRow& row = GetParam();
    arrange(row.given);
    press(row.slot);
    EXPECT_FALSE(rig.isOn(slotName("LoopRegionActivate", row.slot).c_str())) << "the press is reset";
    ASSERT_TRUE(rig.renderUntil([&] {
        return rig.integer("LoopRegionCreationIndex") == row.creationIndex && filled(row.slot) == row.filled
            && (row.loopActive < 0 || rig.loops().loopActive() == (row.loopActive == 1));
    })) << row.name
        << ": creation " << rig.integer("LoopRegionCreationIndex") << " filled " << filled(row.slot) << " active "
        << rig.loops().loopActive();
    EXPECT_EQ(loops->isLoopLocked(static_cast<uint32_t>(row.slot - 1)), row.creationIndex == row.slot - 1) << row.name;
    if (row.filled && row.loopActive == 1) {
        EXPECT_EQ(rig.integer("LoopRegionSelectedIndex"), row.slot - 1) << row.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, SavedLoopActivation,
    ::testing::Values(
        ActivationRow { "an empty slot without a loop starts a creation", Given::NoLoop, 3, 2, false, -1 },
        ActivationRow { "an empty slot stores the playing loop", Given::ActiveLoop, 3, -1, true, 1 },
        ActivationRow { "a loop saved elsewhere starts a creation", Given::ActiveLoopSavedInSlot1, 3, 2, false, -1 },
        ActivationRow { "a filled slot recalls its loop", Given::LoopSavedInSlot1, 1, -1, true, 1 },
        ActivationRow { "the playing saved slot leaves its loop", Given::ActiveLoopSavedInSlot1, 1, -1, true, 0 },
        ActivationRow { "a pending loop in is closed into the slot", Given::PendingLoopIn, 3, -1, true, 1 },
        ActivationRow { "the slot being created completes it", Given::CreationInSlot3, 3, -1, true, 1 }));

} // namespace
