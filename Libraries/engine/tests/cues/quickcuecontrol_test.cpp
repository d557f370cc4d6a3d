// The hot cues of a real track deck control over a sox click track: their
// properties, a press that creates a hot cue at the play position, jumps and
// releases through the transport, deletes, moves, resets, the cue data in
// both directions, unloading and presses from another thread.

#include "cuesrig.h"

#include "engine/transport/playcuecontrol.h"
#include "playback/deck/events/timestretchingevents.h"

#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>

namespace
{

using cuestest::CuesRig;
using cuestest::kSamplesPerBeat;

TEST(QuickCueControl, PublishesSixtyEightPropertiesEmptyAndLocked)
{
    CuesRig rig;
    for (int n = 1; n <= 8; ++n) {
        const struct {
            std::string name;
            QString text;
        } rows[] = {
            { CuesRig::cue(n), "Idle" },
            { "DeleteQuickCue" + std::to_string(n), "Idle" },
            { CuesRig::cue(n, "Exists"), "Empty" },
            { CuesRig::cue(n, "Position"), "0" },
            { CuesRig::cue(n, "SetPosition"), "0" },
            { CuesRig::cue(n, "Name"), "" },
            { CuesRig::cue(n, "Icon"), "quickcue" },
        };
        for (const auto& row : rows) {
            const ulvo::refptr<Property> p = rig.track(row.name.c_str());
            ASSERT_TRUE(p->translator()) << row.name;
            EXPECT_EQ(p->translator()->string(), row.text) << row.name;
        }
        EXPECT_EQ(rig.colour(n).alpha(), 0) << "fully transparent until set";
        EXPECT_FALSE(rig.editable(CuesRig::cue(n).c_str())) << "no track loaded";
    }
    EXPECT_EQ(rig.integer("QuickCueMoveSource"), -1);
    EXPECT_EQ(rig.integer("QuickCueMoveDestination"), -1);
    EXPECT_EQ(rig.track("QuickCueMove")->translator()->string(), "Idle");
    EXPECT_EQ(rig.track("ResetQuickCues")->translator()->string(), "Idle");

    // A press with no track changes nothing.
    rig.setOn("QuickCue1", true);
    for (int i = 0; i < 8; ++i)
        rig.renderBlock();
    EXPECT_FALSE(rig.exists(1));
}

TEST(QuickCueControl, APressOnAnEmptySlotCreatesItAtThePlayPositionWithPaletteColourAndName)
{
    if (!deckcontroltest::haveSox())
        GTEST_SKIP() << "sox is not installed";
    QTemporaryDir dir;
    CuesRig rig;
    ASSERT_TRUE(rig.load(cuestest::writeClickTrack(dir)));
    ASSERT_TRUE(rig.editable("QuickCue3"));
    ASSERT_TRUE(rig.standAt(16.0));

    // The audio side answers the press (and quantises) allocation-, lock- and log-free.
    rig.audioCounts = {};
    ASSERT_TRUE(rig.create(3));
    if (ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook)) {
        EXPECT_TRUE(rig.audioCounts.clean())
            << rig.audioCounts.allocations << " allocations, " << rig.audioCounts.lockWaits << " lock waits, "
            << rig.audioCounts.logCalls << " logs";
    }
    EXPECT_EQ(rig.name(3), "Cue 3");
    EXPECT_EQ(rig.colour(3), QColor("#9253c4"));
    EXPECT_EQ(rig.icon(3), "");
    EXPECT_EQ(rig.position(3), static_cast<int>(16 * kSamplesPerBeat));
    EXPECT_DOUBLE_EQ(rig.cueData()->quickCuePosition(2), 16 * kSamplesPerBeat);
    EXPECT_EQ(rig.cueData()->quickCueName(2), "Cue 3");
    EXPECT_EQ(rig.cueData()->quickCueColor(2), QColor("#9253c4"));
    EXPECT_NEAR(rig.beat(), 16.0, 0.01) << "a creating press does not move the playhead";
    EXPECT_EQ(rig.cues().heldQuickCue(), -1);

    // A name already typed is kept.
    rig.setText("QuickCue5Name", "Drop");
    ASSERT_TRUE(rig.create(5));
    EXPECT_EQ(rig.name(5), "Drop");
    EXPECT_EQ(rig.cueData()->quickCueName(4), "Drop");
    EXPECT_EQ(rig.colour(5), QColor("#87c63e"));
}

TEST(QuickCueControl, APressOffTheBeatOfAnAnalysedTrackLandsOnTheQuantisedBeat)
{
    if (!deckcontroltest::haveSox())
        GTEST_SKIP() << "sox is not installed";
    QTemporaryDir dir;
    CuesRig rig;
    ASSERT_TRUE(rig.load(cuestest::writeClickTrack(dir)));
    // The profile's quantisation at "1" (beat), switched on.
    rig.setListIndex(EnginePreference::QuantizeToGrid, 3);
    EXPECT_EQ(rig.property(EnginePreference::QuantizeToGrid)->translator()->string(), "1");
    rig.as<TwoStateTranslator>(rig.property(EnginePreference::QuantizeEnabled))->toggle(true);
    const BeatQuantizer& quantizer = rig.control->trackDeck()->stack().beatQuantizer();
    ASSERT_TRUE(testsupport::pumpUntil([&] {
        rig.renderBlock();
        return quantizer.analyzed() && quantizer.quantizeSizeInBeats() == 1.0;
    })) << "the loaded track's analysed mark and the quantisation reach the deck";
    ASSERT_TRUE(rig.standAt(15.8));

    ASSERT_TRUE(rig.create(3));
    EXPECT_EQ(rig.position(3), static_cast<int>(16 * kSamplesPerBeat));
    EXPECT_DOUBLE_EQ(rig.cueData()->quickCuePosition(2), 16 * kSamplesPerBeat) << "the sample of beat 16";

    // Below half a beat it snaps back.
    ASSERT_TRUE(rig.standAt(20.3));
    ASSERT_TRUE(rig.create(4));
    EXPECT_DOUBLE_EQ(rig.cueData()->quickCuePosition(3), 20 * kSamplesPerBeat);
}

TEST(QuickCueControl, AHotCueIsKeptAcrossAnUnloadAndReloadOfItsTrack)
{
    if (!deckcontroltest::haveSox())
        GTEST_SKIP() << "sox is not installed";
    QTemporaryDir dir;
    CuesRig rig(true);
    const QString click = cuestest::writeClickTrack(dir);
    ASSERT_TRUE(rig.load(click));
    ASSERT_TRUE(rig.standAt(16.0));
    ASSERT_TRUE(rig.create(3));
    ASSERT_TRUE(rig.unload());
    EXPECT_FALSE(rig.exists(3));
    ASSERT_TRUE(rig.load(click));
    EXPECT_TRUE(rig.exists(3));
    EXPECT_EQ(rig.name(3), "Cue 3");
    EXPECT_EQ(rig.colour(3), QColor("#9253c4")) << "its stored colour";
    EXPECT_EQ(rig.position(3), static_cast<int>(16 * kSamplesPerBeat));
}

// The pre-buffers the hot cues ask the deck for, on the idle side.
struct PreBufferLog {
    void onCreatePreBufferAt(TimeStretchingEvents::CreatePreBufferAt* e) { purposes.push_back(e->purpose); }
    std::vector<int> purposes;
};

TEST(QuickCueControl, ALoadedTrackShowsItsStoredHotCuesAndPreBuffersThem)
{
    if (!deckcontroltest::haveSox())
        GTEST_SKIP() << "sox is not installed";
    QTemporaryDir dir;
    CuesRig rig(true);
    const QString click = cuestest::writeClickTrack(dir);
    ASSERT_TRUE(rig.load(click));
    const ulvo::refptr<CueData> data = rig.cueData();
    data->setQuickCueColor(0, QColor("#102030"));
    data->setQuickCuePosition(0, 2 * kSamplesPerBeat);
    data->setQuickCueName(0, "A");
    data->setQuickCuePosition(2, 6 * kSamplesPerBeat + 0.6);
    ASSERT_TRUE(rig.unload());

    PreBufferLog log;
    EventManager* events = rig.control->trackDeck()->eventManager();
    events->subscribe(&log, &PreBufferLog::onCreatePreBufferAt, EventManager::Side::Idle);
    ASSERT_TRUE(rig.load(click));
    events->unsubscribe(&log, &PreBufferLog::onCreatePreBufferAt, EventManager::Side::Idle);
    for (int n = 1; n <= 8; ++n) {
        EXPECT_EQ(rig.exists(n), n == 1 || n == 3) << n;
        EXPECT_EQ(rig.icon(n), n == 1 || n == 3 ? "" : "quickcue") << n;
    }
    EXPECT_EQ(rig.name(1), "A");
    EXPECT_EQ(rig.colour(1), QColor("#102030")) << "the stored colour, not the palette's";
    EXPECT_EQ(rig.position(3), static_cast<int>(6 * kSamplesPerBeat) + 1) << "the nearest whole sample";
    EXPECT_NE(std::find(log.purposes.begin(), log.purposes.end(), 4), log.purposes.end());
    EXPECT_NE(std::find(log.purposes.begin(), log.purposes.end(), 6), log.purposes.end());
    EXPECT_EQ(std::find(log.purposes.begin(), log.purposes.end(), 5), log.purposes.end());
}

TEST(QuickCueControl, JumpsAndReleasesGoThroughTheTransportForTheHeldHotCueOnly)
{
    if (!deckcontroltest::haveSox())
        GTEST_SKIP() << "sox is not installed";
    QTemporaryDir dir;
    CuesRig rig;
    ASSERT_TRUE(rig.load(cuestest::writeClickTrack(dir)));
    rig.cueData()->setQuickCuePosition(1, 8 * kSamplesPerBeat);
    rig.cueData()->setQuickCuePosition(4, 32 * kSamplesPerBeat);
    ASSERT_TRUE(rig.exists(2) && rig.exists(5));

    rig.setOn("QuickCue2", true);
    EXPECT_EQ(rig.cues().heldQuickCue(), 1);
    EXPECT_TRUE(testsupport::pumpUntil([&] {
        rig.renderBlock();
        return std::abs(rig.beat() - 8.0) < 0.5;
    })) << rig.beat();
    rig.setOn("QuickCue5", true);
    EXPECT_EQ(rig.cues().heldQuickCue(), 4);
    rig.setOn("QuickCue2", false);
    EXPECT_EQ(rig.cues().heldQuickCue(), 4) << "releasing another hot cue does nothing";
    rig.setOn("QuickCue5", false);
    EXPECT_EQ(rig.cues().heldQuickCue(), -1) << "cleared after its release";

    // A creating press while another pad is held keeps that pad's release.
    rig.setOn("QuickCue2", true);
    EXPECT_EQ(rig.cues().heldQuickCue(), 1);
    ASSERT_TRUE(rig.create(6));
    EXPECT_EQ(rig.cues().heldQuickCue(), 1) << "pad 2 is still down";
    rig.setOn("QuickCue2", false);
    EXPECT_EQ(rig.cues().heldQuickCue(), -1) << "its release went through";

    // A jump to a hot cue whose stored position is unset holds nothing.
    rig.cueData()->removeQuickCue(4);
    EXPECT_FALSE(rig.exists(5));
    rig.cues().jumpToQuickCue(4);
    EXPECT_EQ(rig.cues().heldQuickCue(), -1);
}

TEST(QuickCueControl, DeletingASetHotCueEmptiesItInThePropertiesAndTheCueData)
{
    if (!deckcontroltest::haveSox())
        GTEST_SKIP() << "sox is not installed";
    QTemporaryDir dir;
    CuesRig rig;
    ASSERT_TRUE(rig.load(cuestest::writeClickTrack(dir)));
    ASSERT_TRUE(rig.create(1));
    rig.setOn("DeleteQuickCue1", true);
    EXPECT_FALSE(rig.exists(1));
    EXPECT_EQ(rig.icon(1), "quickcue");
    EXPECT_EQ(rig.name(1), "");
    EXPECT_EQ(rig.colour(1).alpha(), 0);
    EXPECT_EQ(rig.cueData()->quickCuePosition(0), QuickCue::kNoQuickCue);
    EXPECT_EQ(rig.cueData()->quickCueColor(0).alpha(), 0);
    EXPECT_FALSE(rig.isOn("DeleteQuickCue1"));
    // Deleting an empty one only puts the trigger back.
    rig.setOn("DeleteQuickCue2", true);
    EXPECT_FALSE(rig.isOn("DeleteQuickCue2"));
}

TEST(QuickCueControl, MovesExchangeOrCarryHotCuesAndRefuseEmptySourcesAndBadIndices)
{
    if (!deckcontroltest::haveSox())
        GTEST_SKIP() << "sox is not installed";
    QTemporaryDir dir;
    CuesRig rig;
    ASSERT_TRUE(rig.load(cuestest::writeClickTrack(dir)));
    const ulvo::refptr<CueData> data = rig.cueData();
    // Slot 1 beyond a float's 24 bits of whole samples.
    const double far = 16777216.0 + 3.0;
    data->setQuickCuePosition(0, far);
    data->setQuickCueName(0, "One");
    data->setQuickCueColor(0, QColor("#112233"));
    // Slot 4 with a fraction of a sample, which the cue data keeps.
    const double four = 4 * kSamplesPerBeat + 0.25;
    data->setQuickCuePosition(3, four);
    data->setQuickCueName(3, "Four");
    data->setQuickCueColor(3, QColor("#445566"));
    const auto move = [&](int from, int to) {
        rig.as<IntegerTranslator>(rig.track("QuickCueMoveSource"))->setUnnormalized(from);
        rig.as<IntegerTranslator>(rig.track("QuickCueMoveDestination"))->setUnnormalized(to);
        rig.setOn("QuickCueMove", true);
        EXPECT_FALSE(rig.isOn("QuickCueMove")) << from << " to " << to;
    };

    move(0, 3);
    EXPECT_TRUE(rig.exists(1) && rig.exists(4));
    EXPECT_EQ(rig.name(4), "One");
    EXPECT_EQ(rig.name(1), "Four");
    EXPECT_EQ(rig.position(4), static_cast<int>(far));
    EXPECT_EQ(rig.position(1), static_cast<int>(4 * kSamplesPerBeat));
    EXPECT_EQ(rig.colour(4), QColor("#112233"));
    EXPECT_EQ(rig.colour(1), QColor("#445566"));
    EXPECT_EQ(data->quickCuePosition(3), far) << "whole samples kept exactly";
    EXPECT_EQ(data->quickCuePosition(0), four) << "the fraction moves with it";
    EXPECT_EQ(data->quickCueName(3), "One");
    EXPECT_EQ(data->quickCueColor(0), QColor("#445566"));

    // Onto an empty slot: carried there, the old slot left empty.
    move(3, 5);
    EXPECT_TRUE(rig.exists(6));
    EXPECT_FALSE(rig.exists(4));
    EXPECT_EQ(rig.name(6), "One");
    EXPECT_EQ(rig.colour(6), QColor("#112233"));
    EXPECT_EQ(data->quickCuePosition(5), far);
    EXPECT_EQ(data->quickCuePosition(3), QuickCue::kNoQuickCue);
    EXPECT_EQ(rig.icon(4), "quickcue");

    // Refused: an empty source, onto itself, and indices outside 0 to 7.
    const struct {
        int from;
        int to;
    } refused[] = { { 3, 0 }, { 5, 5 }, { -1, 0 }, { 0, -1 }, { 8, 0 }, { 0, 8 } };
    for (const auto& c : refused) {
        move(c.from, c.to);
        EXPECT_TRUE(rig.exists(1) && rig.exists(6)) << c.from << " to " << c.to;
        EXPECT_FALSE(rig.exists(4)) << c.from << " to " << c.to;
        EXPECT_EQ(data->quickCuePosition(0), four) << c.from << " to " << c.to;
        EXPECT_EQ(data->quickCuePosition(5), far) << c.from << " to " << c.to;
        EXPECT_EQ(data->quickCuePosition(3), QuickCue::kNoQuickCue) << c.from << " to " << c.to;
    }
}

TEST(QuickCueControl, TrackDataFlowsBothWaysAndUnloadEmptiesNamesButKeepsColours)
{
    if (!deckcontroltest::haveSox())
        GTEST_SKIP() << "sox is not installed";
    QTemporaryDir dir;
    CuesRig rig;
    ASSERT_TRUE(rig.load(cuestest::writeClickTrack(dir)));
    const ulvo::refptr<CueData> data = rig.cueData();
    data->setQuickCueColor(0, QColor("#010203"));
    data->setQuickCuePosition(0, 1000.7);
    data->setQuickCueName(0, "Intro");
    data->setQuickCuePosition(2, 44100.0);
    EXPECT_TRUE(rig.exists(1));
    EXPECT_EQ(rig.colour(1), QColor("#010203")) << "a hot cue from the cue data keeps its stored colour";
    EXPECT_EQ(rig.position(1), 1001) << "rounded to the nearest sample";
    EXPECT_EQ(rig.name(1), "Intro");
    EXPECT_EQ(rig.icon(1), "");
    EXPECT_EQ(rig.icon(2), "quickcue");

    // Set position: stored when inside the track, refused outside it.
    rig.as<IntegerTranslator>(rig.track("QuickCue4SetPosition"))->setUnnormalized(88200);
    EXPECT_EQ(data->quickCuePosition(3), 88200.0);
    EXPECT_TRUE(rig.exists(4));
    EXPECT_EQ(rig.name(4), "") << "no default name from the cue data";
    for (const int outside : { -5, static_cast<int>(cuestest::AnalysedTrackData::kSamples) + 100000 }) {
        rig.as<IntegerTranslator>(rig.track("QuickCue7SetPosition"))->setUnnormalized(outside);
        EXPECT_EQ(data->quickCuePosition(6), QuickCue::kNoQuickCue) << outside;
    }

    // A reset shows every hot cue empty and keeps the stored positions.
    rig.setOn("ResetQuickCues", true);
    EXPECT_FALSE(rig.isOn("ResetQuickCues"));
    for (int n = 1; n <= 8; ++n)
        EXPECT_FALSE(rig.exists(n)) << n;
    EXPECT_EQ(data->quickCuePosition(0), 1000.7);
    data->setQuickCuePosition(7, 500.0);
    EXPECT_TRUE(rig.exists(1)) << "the next cue data change shows it again";
    EXPECT_EQ(rig.name(1), "");

    ASSERT_TRUE(rig.unload());
    for (int n = 1; n <= 8; ++n) {
        EXPECT_FALSE(rig.exists(n)) << n;
        EXPECT_EQ(rig.name(n), "") << n;
        EXPECT_EQ(rig.icon(n), "quickcue") << n;
        EXPECT_FALSE(rig.editable(CuesRig::cue(n).c_str())) << n;
    }
    EXPECT_EQ(rig.colour(1), QColor("#010203")) << "colours stay";
    EXPECT_EQ(rig.cues().heldQuickCue(), -1);
}

TEST(QuickCueControl, APressFromAnotherThreadIsHandledOnTheMainThread)
{
    if (!deckcontroltest::haveSox())
        GTEST_SKIP() << "sox is not installed";
    QTemporaryDir dir;
    CuesRig rig;
    ASSERT_TRUE(rig.load(cuestest::writeClickTrack(dir)));
    const ulvo::refptr<Property> seven = rig.track("QuickCue7");
    ulvo::RealtimeScope::Counts counts;
    std::thread midi([&] {
        rig.setOn("QuickCue8", true);
        rig.setOn("QuickCue8", false);
        // Handing a change over takes no lock, allocates and logs nothing.
        ulvo::RealtimeScope scope;
        rig.cues().stateChanged(seven.get());
        rig.cues().stateChanged(seven.get());
        counts = scope.counts();
    });
    midi.join();
    EXPECT_TRUE(testsupport::pumpUntil([&] {
        rig.renderBlock();
        rig.control->idle();
        return rig.exists(8);
    }));
    EXPECT_EQ(rig.name(8), "Cue 8");
    EXPECT_FALSE(rig.exists(7)) << "only releases of pad 7 were handed over";
    EXPECT_EQ(rig.cues().droppedChanges(), 0u);
    if (ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook)) {
        EXPECT_TRUE(counts.clean()) << counts.allocations << " allocations, " << counts.lockWaits << " lock waits, "
                                    << counts.logCalls << " logs";
    }
}

TEST(QuickCueControl, AnAnswerAfterAnUnloadOrAChangeOfDeckTypeCreatesNothing)
{
    if (!deckcontroltest::haveSox())
        GTEST_SKIP() << "sox is not installed";
    QTemporaryDir dir;
    CuesRig rig;
    const QString click = cuestest::writeClickTrack(dir);
    ASSERT_TRUE(rig.load(click));
    // The audio side's answers, arriving after the deck changed.
    CueEvents::RequestQuickCue late(0, 16.0);
    rig.setListIndex("/Engine/Mixer/Channel1/DSPType", 1);
    rig.cues().onRequestedQuickCue(&late);
    EXPECT_FALSE(rig.exists(1)) << "shown only when it can be stored";
    EXPECT_EQ(rig.colour(1).alpha(), 0);
    EXPECT_EQ(rig.cueData()->quickCuePosition(0), QuickCue::kNoQuickCue);

    rig.setListIndex("/Engine/Mixer/Channel1/DSPType", 0);
    ASSERT_TRUE(rig.unload());
    rig.cues().onRequestedQuickCue(&late);
    EXPECT_FALSE(rig.exists(1)) << "no track to store it in";
    EXPECT_EQ(rig.colour(1).alpha(), 0);

    // Loaded again, the same answer creates it.
    ASSERT_TRUE(rig.load(click));
    rig.cues().onRequestedQuickCue(&late);
    EXPECT_TRUE(rig.exists(1));
    EXPECT_EQ(rig.position(1), static_cast<int>(16 * kSamplesPerBeat));
}

TEST(QuickCueControl, IgnoresInputWhileTheChannelHostsAnotherDeckType)
{
    if (!deckcontroltest::haveSox())
        GTEST_SKIP() << "sox is not installed";
    QTemporaryDir dir;
    CuesRig rig;
    ASSERT_TRUE(rig.load(cuestest::writeClickTrack(dir)));
    rig.setListIndex("/Engine/Mixer/Channel1/DSPType", 1);
    rig.setOn("QuickCue1", true);
    for (int i = 0; i < 16; ++i)
        rig.renderBlock();
    EXPECT_FALSE(rig.exists(1));
    EXPECT_EQ(rig.cueData()->quickCuePosition(0), QuickCue::kNoQuickCue);
}

} // namespace
