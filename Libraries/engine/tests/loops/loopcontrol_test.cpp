// The manual loop, its status and availability, and the auto loops and beat
// jump of a real track deck with a click track loaded, rendered on the test
// thread.

#include "looprig.h"

#include "testsupport/logcapture.h"

#include "engine/deck/beatgridcontrol.h"
#include "engine/deck/beatjumpcontrol.h"
#include "engine/sync/decksynccontrol.h"
#include "engine/sync/synccontrol.h"
#include "playback/deck/position/beataudioreader.h"
#include "playback/deck/source/directaccesssource.h"

#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <QtGlobal>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace
{

using looptest::LoopRig;

TEST(LoopControl, PublishesItsPropertiesAndStartsWithEveryLoopButtonUnavailable)
{
    LoopRig rig;
    const struct {
        const char* name;
        const char* text;
    } labels[] = { { "LoopInLabel", "Loop In" }, { "LoopOutLabel", "Loop Out" }, { "LoopEnableLabel", "Loop Enable" },
        { "ReloopLabel", "Re-Loop" }, { "HalveLoopLabel", "Halve Loop" }, { "DoubleLoopLabel", "Double Loop" },
        { "ShiftLeftLabel", "Shift Left" }, { "ShiftRightLabel", "Shift Right" } };
    for (const auto& row : labels)
        EXPECT_EQ(rig.text(row.name).toStdString(), row.text) << row.name;
    EXPECT_EQ(rig.integer("CurrentLoopStatus"), 0);
    EXPECT_DOUBLE_EQ(rig.number("CurrentLoopInPosition"), -1.0);
    EXPECT_DOUBLE_EQ(rig.number("CurrentLoopOutPosition"), -1.0);
    EXPECT_EQ(rig.colour("ActiveLoopColor").toStdString(), "#00000000");
    for (const char* button : { "LoopIn", "LoopOut", "HalveLoop", "DoubleLoop", "Reloop", "ShiftLoopLeft",
             "ShiftLoopRight", "SetAutoLoop8", "LoopRegionActivate1", "AutoLoopEnable" })
        EXPECT_FALSE(rig.editable(button)) << button;

    for (int i = 0; i < AutoLoopControl::kSizeCount; ++i) {
        const std::string n = std::to_string(i + 1);
        EXPECT_EQ(rig.text(("AutoLoopLabel" + n).c_str()).toStdString(),
            AutoLoopControl::kAutoLoopLabel[static_cast<std::size_t>(i)]);
        EXPECT_FALSE(rig.isOn(("SetAutoLoopState" + n).c_str()));
    }
    EXPECT_EQ(rig.listText("AutoLoopIndex").toStdString(), "4") << "index 7 without a default-size preference";
    EXPECT_FALSE(rig.isOn("AutoLoopEnableState"));
    EXPECT_DOUBLE_EQ(rig.autoLoop().currentAutoLoopSizeInBeats(), 4.0);

    for (int n = 1; n <= LoopRegionsControl::kSlotCount; ++n) {
        const std::string s = std::to_string(n);
        EXPECT_EQ(rig.text(("LoopRegion" + s + "Icon").c_str()).toStdString(), "loopregionin");
        EXPECT_EQ(
            rig.text(("LoopRegionStatePath" + s).c_str()).toStdString(), "/Engine/Deck1/Track/LoopRegionFilled" + s);
        EXPECT_FALSE(rig.isOn(("LoopRegionFilled" + s).c_str()));
    }
    EXPECT_EQ(rig.integer("LoopRegionSelectedIndex"), -1);
    EXPECT_EQ(rig.integer("LoopRegionCreationIndex"), -1);
    EXPECT_TRUE(rig.property("/Engine/Deck1/Track/BeatJump/JumpBack")->translator());
    EXPECT_TRUE(rig.property("/Engine/Deck1/Track/BeatJump/JumpForward")->translator());
}

TEST(LoopControl, CreateLoopRefusesPointsThatAreNotFinite)
{
    LoopRig rig;
    static std::mutex mutex;
    static std::vector<std::string> warnings;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        warnings.clear();
    }
    const QtMessageHandler previous
        = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
              if (type == QtWarningMsg) {
                  const std::lock_guard<std::mutex> lock(mutex);
                  warnings.push_back(text.toStdString());
              }
          });
    const long before = rig.control->trackDeck()->eventManager()->counts().queued;
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(rig.loops().createLoop(nan, 4.0, false));
    EXPECT_FALSE(rig.loops().createLoop(0.0, inf, true));
    EXPECT_FALSE(rig.loops().createLoop(-inf, 2.0, true));
    qInstallMessageHandler(previous);
    EXPECT_EQ(rig.control->trackDeck()->eventManager()->counts().queued, before) << "nothing is sent";
    const std::lock_guard<std::mutex> lock(mutex);
    ASSERT_EQ(warnings.size(), 3u);
    EXPECT_NE(warnings[0].find("bool LoopControl::createLoop(double, double, bool) loopIn or loopOut are invalid! "
                               "Creating no loop. loopIn: nan  loopOut: 4"),
        std::string::npos)
        << warnings[0];
}

TEST(LoopControl, TheAudioSideHandlerOnlyStoresItsFlag)
{
    if (!ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook))
        GTEST_SKIP() << "this build counts no allocations";
    LoopRig rig;
    LoopEvents::ActiveChangedEvent on(true);
    LoopEvents::ActiveChangedEvent off(false);
    ulvo::RealtimeScope scope;
    for (int i = 0; i < 100; ++i) {
        rig.loops().onLoopActiveChangedEvent(&on);
        rig.loops().onLoopActiveChangedEvent(&off);
    }
    EXPECT_TRUE(scope.counts().clean());
}

class ClickTrack : public looptest::ClickTrackTest
{
protected:
    void SetUp() override
    {
        ClickTrackTest::SetUp();
        if (!clickTrackReady())
            return;
        ASSERT_TRUE(rig.load(path));
        ASSERT_TRUE(rig.control->trackDeck()->eventManager()->scheduleEventForAudio(
            PlaybackEvents::TempoChange::create(120.0)));
        ASSERT_TRUE(rig.renderUntil(
            [&] { return rig.loops().songAnalyzed() && rig.editable("SetAutoLoop8") && rig.editable("LoopIn"); }));
    }

    // Plays until the deck is past `beat`.
    void playPast(double beat)
    {
        if (!rig.control->trackDeck()->isPlaying())
            rig.press("PlayPause");
        ASSERT_TRUE(rig.renderUntil([&] { return rig.beat() > beat; })) << rig.beat();
    }
    void loopOf(double beats)
    {
        ASSERT_TRUE(rig.renderUntil([&] {
            return rig.loops().loopActive() && std::fabs(rig.loops().currentLoop().length() - beats) < 1e-9;
        })) << rig.loops().currentLoop().length();
    }
    // The requests the loaded track's stream took for the loop's jump
    // pre-buffer, and the frame asked for last.
    struct PreBuffers {
        long requests = -1;
        std::int32_t frame = -1;
    };
    PreBuffers jumpPreBuffers() const
    {
        const std::shared_ptr<DirectAccessSource> source = rig.control->trackDeck()->audioSource();
        if (!source || !source->stereoBuffer())
            return {};
        const streaming::StreamingCounts& counts = source->stereoBuffer()->counts();
        const auto slot = static_cast<std::size_t>(LoopControl::kJumpPreBufferPurpose);
        return { counts.markerRequests[slot].load(), counts.markerPositions[slot].load() };
    }
    // Halving pre-buffers the loop's landing beat at once, under the jump purpose.
    void expectHalvingPreBuffered(const std::function<void()>& halve)
    {
        const long before = jumpPreBuffers().requests;
        const double landing = rig.loops().beatAfterHalveLoop();
        halve();
        const PreBuffers after = jumpPreBuffers();
        EXPECT_EQ(after.requests, before + 1);
        EXPECT_NEAR(after.frame, landing * 22050.0, 1.0);
    }

    LoopRig rig;
};

TEST_F(ClickTrack, AnAutoLoopLightsItsSizeAndHalvesAndDoublesThroughTheRelativeInput)
{
    playPast(8.5);
    rig.trigger("SetAutoLoop8");
    EXPECT_FALSE(rig.isOn("SetAutoLoop8")) << "the trigger is reset";
    loopOf(4.0);
    EXPECT_TRUE(rig.isOn("SetAutoLoopState8"));
    EXPECT_TRUE(rig.isOn("AutoLoopEnableState"));
    EXPECT_TRUE(rig.isOn("LoopEnableState"));
    EXPECT_EQ(rig.integer("CurrentLoopStatus"), 3);
    EXPECT_DOUBLE_EQ(rig.number("CurrentLoopSizeInBeats"), 4.0);
    EXPECT_DOUBLE_EQ(rig.number("CurrentLoopInPosition"), rig.loops().loopIn() * 22050.0);
    EXPECT_EQ(rig.listText("AutoLoopIndex").toStdString(), "4");
    EXPECT_EQ(rig.autoLoop().activeAutoLoopIndex(), 7);

    auto* halveDouble = rig.as<DeltaActionTranslator>(rig.track("LoopHalveDouble"));
    ASSERT_TRUE(halveDouble);
    expectHalvingPreBuffered([&] { halveDouble->decValue(1.0f, 0.0f, 1.0f, false); });
    loopOf(2.0);
    EXPECT_TRUE(rig.isOn("SetAutoLoopState7"));
    EXPECT_FALSE(rig.isOn("SetAutoLoopState8"));
    EXPECT_EQ(rig.listText("AutoLoopIndex").toStdString(), "2");

    halveDouble->incValue(1.0f, 1.0f, 0.0f, false);
    loopOf(4.0);
    EXPECT_TRUE(rig.isOn("SetAutoLoopState8"));
    EXPECT_EQ(rig.listText("AutoLoopIndex").toStdString(), "4");

    // The lit size while its loop plays leaves the loop; the light stays.
    rig.trigger("SetAutoLoop8");
    ASSERT_TRUE(rig.renderUntil([&] { return !rig.loops().loopActive(); }));
    EXPECT_FALSE(rig.isOn("LoopEnableState"));
    EXPECT_TRUE(rig.isOn("SetAutoLoopState8")) << "a left loop keeps its last light";
    // The stale light starts a loop again instead of doing nothing.
    rig.trigger("SetAutoLoop8");
    loopOf(4.0);
}

TEST_F(ClickTrack, OnAnAnalysedTrackHalveAndDoubleStepThroughTheAutoLoopSizes)
{
    ASSERT_TRUE(rig.renderUntil([&] { return rig.control->trackDeck()->stack().beatQuantizer().analyzed(); }))
        << "the loaded track counts as analysed on the audio side";
    // A hand-made loop of about 2.7 beats halves onto an auto-loop size, 1
    // (the size below the largest one it holds; half its length would be
    // 1.35), and doubles from there to the next size, 2.
    playPast(4.2);
    rig.trigger("LoopIn");
    ASSERT_TRUE(rig.renderUntil([&] { return rig.integer("CurrentLoopStatus") == 1; }));
    playPast(rig.loops().loopIn() + 2.7);
    rig.trigger("LoopOut");
    ASSERT_TRUE(rig.renderUntil([&] { return rig.integer("CurrentLoopStatus") == 3 && rig.loops().loopActive(); }));
    const double length = rig.loops().currentLoop().length();
    ASSERT_GT(length, 2.1);
    ASSERT_LT(length, 3.9);
    auto* halveDouble = rig.as<DeltaActionTranslator>(rig.track("LoopHalveDouble"));
    ASSERT_TRUE(halveDouble);
    halveDouble->decValue(1.0f, 0.0f, 1.0f, false);
    loopOf(1.0);
    halveDouble->incValue(1.0f, 1.0f, 0.0f, false);
    loopOf(2.0);
}

TEST_F(ClickTrack, ManualLoopInAndOutThenExitAndHalvingWaitsForItsPreBuffer)
{
    playPast(4.2);
    rig.trigger("LoopIn");
    ASSERT_TRUE(rig.renderUntil([&] { return rig.integer("CurrentLoopStatus") == 1; }));
    EXPECT_TRUE(rig.isOn("LoopInState"));
    EXPECT_TRUE(rig.editable("LoopOut"));
    EXPECT_FALSE(rig.editable("LoopEnable")) << "a pending loop in cannot be enabled";
    const double in = rig.loops().loopIn();
    playPast(in + 2.2);
    rig.trigger("LoopOut");
    ASSERT_TRUE(rig.renderUntil([&] { return rig.integer("CurrentLoopStatus") == 3 && rig.loops().loopActive(); }));
    EXPECT_FALSE(rig.isOn("LoopInState"));
    EXPECT_TRUE(rig.isOn("LoopEnableState"));
    EXPECT_TRUE(rig.editable("HalveLoop"));
    EXPECT_TRUE(rig.editable("Reloop"));
    const double length = rig.loops().currentLoop().length();
    EXPECT_GT(length, 1.9);

    const looptest::LoopEventLog log(rig.control->trackDeck()->eventManager());
    ASSERT_GE(jumpPreBuffers().requests, 0) << "the track streams";
    expectHalvingPreBuffered([&] { rig.trigger("HalveLoop"); });
    EXPECT_TRUE(log.halvings.empty()) << "the halving waits for the audio side";
    loopOf(length * 0.5);
    // One deferred pass while the landing beat is pre-buffered, then the halving.
    EXPECT_EQ(log.halvings, (std::vector<std::string> { "deferred", "halve" }));

    rig.trigger("LoopOut");
    ASSERT_TRUE(rig.renderUntil([&] { return !rig.loops().loopActive(); }));
    EXPECT_FALSE(rig.isOn("LoopEnableState"));
    EXPECT_EQ(rig.integer("CurrentLoopStatus"), 3) << "the loop stays set";
    EXPECT_FALSE(rig.editable("LoopProgress"));

    rig.trigger("Reloop");
    ASSERT_TRUE(rig.renderUntil([&] { return rig.loops().loopActive(); }));
    rig.trigger("LoopEnable");
    ASSERT_TRUE(rig.renderUntil([&] { return !rig.loops().loopActive(); }));
}

TEST_F(ClickTrack, LoopOutWithoutALoopInOpensTheLoopAtTheCuePoint)
{
    const double cue = rig.playCue().cueBeat();
    playPast(cue + 3.2);
    EXPECT_TRUE(rig.editable("LoopOut")) << "past the cue point of an analysed track";
    const long before = rig.control->trackDeck()->eventManager()->counts().queued;
    rig.trigger("DeleteLoopIn");
    EXPECT_FALSE(rig.isOn("DeleteLoopIn"));
    EXPECT_EQ(rig.control->trackDeck()->eventManager()->counts().queued, before) << "no loop in to delete";
    rig.trigger("LoopOut");
    ASSERT_TRUE(rig.renderUntil([&] { return rig.loops().loopActive(); }));
    EXPECT_NEAR(rig.loops().loopIn(), cue, 1e-9);
    EXPECT_GT(rig.loops().loopOut(), cue + 3.0);

    // Loop in inside the running loop moves its start and keeps its end.
    const double end = rig.loops().loopOut();
    ASSERT_TRUE(rig.renderUntil([&] { return rig.beat() > cue + 1.1 && rig.beat() < end - 0.5; }));
    rig.trigger("LoopIn");
    ASSERT_TRUE(rig.renderUntil([&] { return rig.loops().loopIn() > cue + 0.5; })) << rig.loops().loopIn();
    EXPECT_DOUBLE_EQ(rig.loops().loopOut(), end);
    EXPECT_TRUE(rig.loops().loopActive());
}

TEST_F(ClickTrack, CreateLoopOrdersItsPointsAndEqualPointsChangeNothing)
{
    EXPECT_TRUE(rig.loops().createLoop(8.0, 4.0, false));
    ASSERT_TRUE(rig.renderUntil([&] { return rig.integer("CurrentLoopStatus") == 3; }));
    EXPECT_DOUBLE_EQ(rig.loops().loopIn(), 4.0);
    EXPECT_DOUBLE_EQ(rig.loops().loopOut(), 8.0);
    const long before = rig.control->trackDeck()->eventManager()->counts().queued;
    EXPECT_TRUE(rig.loops().createLoop(4.0, 4.0, false));
    EXPECT_EQ(rig.control->trackDeck()->eventManager()->counts().queued, before);
    rig.render(0.05);
    EXPECT_DOUBLE_EQ(rig.loops().loopIn(), 4.0);
    EXPECT_DOUBLE_EQ(rig.loops().loopOut(), 8.0);
}

TEST_F(ClickTrack, AGridUpdateKeepsTheLoopOnItsSamples)
{
    ASSERT_TRUE(rig.loops().createLoop(16.0, 20.0, false));
    ASSERT_TRUE(rig.renderUntil([&] { return rig.integer("CurrentLoopStatus") == 3; }));
    const double in = rig.number("CurrentLoopInPosition");
    const double out = rig.number("CurrentLoopOutPosition");
    EXPECT_DOUBLE_EQ(in, 16.0 * 22050.0);
    const ulvo::refptr<BeatGrid> slower(new BeatGrid(44100.0, looptest::kClickTrackSamples, 0.0, 60.0, true));
    ASSERT_TRUE(rig.control->beatGridControl()->setBeatGrid(slower, 4));
    ASSERT_TRUE(rig.renderUntil([&] { return std::fabs(rig.loops().loopIn() - 8.0) < 1e-9; })) << rig.loops().loopIn();
    EXPECT_NEAR(rig.loops().loopOut(), 10.0, 1e-9);
    EXPECT_NEAR(rig.number("CurrentLoopInPosition"), in, 1e-6);
    EXPECT_NEAR(rig.number("CurrentLoopOutPosition"), out, 1e-6);
    EXPECT_NEAR(rig.number("CurrentLoopSizeInBeats"), 2.0, 1e-9);
}

TEST_F(ClickTrack, OperationAvailabilityFollowsTheLoopLength)
{
    const std::shared_ptr<BeatAudioReaderBase> reader = rig.control->trackDeck()->beatAudioReader();
    ASSERT_TRUE(reader);
    const double first = reader->firstValidBeat();
    const double last = reader->lastValidBeat();
    ASSERT_GT(last - first, 32.0);
    const struct {
        double start;
        double end;
        bool halve;
        bool shiftLeft;
        bool shiftRight;
        bool doubled;
    } rows[] = {
        { 16.0, 16.0 + 1.0 / 16.0, true, true, true, true },
        { 16.0, 16.0 + 1.0 / 32.0, false, true, true, true },
        { first + 2.0, first + 6.0, true, false, true, true },
        { first + 4.0, first + 8.0, true, true, true, true },
        { last - 6.0, last - 2.0, true, true, false, false },
        { last - 8.0, last - 4.0, true, true, true, true },
    };
    for (const auto& row : rows) {
        ASSERT_TRUE(rig.loops().createLoop(row.start, row.end, false));
        ASSERT_TRUE(rig.renderUntil([&] {
            return rig.loops().loopIn() == row.start && std::fabs(rig.loops().loopOut() - row.end) < 1e-12;
        })) << row.start;
        EXPECT_EQ(rig.editable("HalveLoop"), row.halve) << row.start << " " << row.end;
        EXPECT_EQ(rig.editable("ShiftLoopLeft"), row.shiftLeft) << row.start;
        EXPECT_EQ(rig.editable("ShiftLoopRight"), row.shiftRight) << row.start;
        EXPECT_EQ(rig.editable("DoubleLoop"), row.doubled) << row.start;
        EXPECT_TRUE(rig.editable("Reloop"));
        EXPECT_NEAR(rig.number("CurrentLoopSizeInBeats"), row.end - row.start, 1e-12);
    }
}

// A deck sync control with no deck behind it that may still become master.
class MasterableSyncControl : public DeckSyncControl
{
public:
    MasterableSyncControl()
        : DeckSyncControl(ulvo::refptr<SyncControl>(), 0)
    {
    }
    bool canBeSynchronized() const override { return true; }
};

TEST_F(ClickTrack, TheLoopCountsForSyncWhenTheDeckSyncsInBeatsOrIsTheMaster)
{
    using Mode = ulvo::SyncDefinitions::Mode;
    playPast(8.5);
    rig.trigger("SetAutoLoop7");
    loopOf(2.0);
    const struct {
        const char* name;
        std::function<void(DeckSyncControl&)> setUp;
        bool relevant;
        bool fits;
    } rows[] = {
        { "sync off", [](DeckSyncControl&) {}, false, true },
        { "beat sync", [](DeckSyncControl& c) { c.enableSync(Mode::Beat, false); }, true, true },
        { "bar sync", [](DeckSyncControl& c) { c.enableSync(Mode::Bar, false); }, true, false },
        { "tempo sync, bar quantisation",
            [](DeckSyncControl& c) {
                c.enableSync(Mode::Tempo, false);
                EXPECT_TRUE(c.setSyncMode(Mode::Bar));
            },
            false, true },
        { "master in tempo sync, bar quantisation",
            [](DeckSyncControl& c) {
                ASSERT_TRUE(c.enableMaster());
                c.setSyncStateAndPropertyFromSyncableMode(Mode::Tempo);
                EXPECT_TRUE(c.setSyncMode(Mode::Bar));
            },
            true, false },
        // No length is a multiple of a quantum of 0: the master's loop would
        // move its followers, so it keeps the deck from being synchronised.
        { "master in tempo sync, no quantisation",
            [](DeckSyncControl& c) {
                ASSERT_TRUE(c.enableMaster());
                c.setSyncStateAndPropertyFromSyncableMode(Mode::Tempo);
                EXPECT_EQ(c.syncQuantization(), 0.0);
            },
            true, false },
    };
    for (const auto& row : rows) {
        const ulvo::refptr<DeckSyncControl> sync(new MasterableSyncControl);
        row.setUp(*sync);
        rig.control->setDeckSyncControl(sync);
        EXPECT_EQ(rig.loops().loopInSyncRelevantMode(), row.relevant) << row.name;
        EXPECT_EQ(rig.loops().canBeSynchronized(), row.fits) << row.name;
    }
    rig.control->setDeckSyncControl(nullptr);
    EXPECT_FALSE(rig.loops().loopInSyncRelevantMode()) << "no sync control";
    EXPECT_TRUE(rig.loops().canBeSynchronized());
}

TEST_F(ClickTrack, AutoLoopLightsMatchTheLoopLengthWithinTheRelativeError)
{
    // "Beat" (on) matches sizes a quarter as long, "Bar" (off) brings them back.
    rig.property(EnginePreference::QuickloopSize)
        ->replace(TwoStateTranslator::createInitialState(false, false, "Bar", "Beat", false), true);
    const struct {
        int quickloopSize; // -1 leaves the preference as it is
        double length;
        int lit; // the SetAutoLoopState%1 on, 0 for none
        const char* selected;
        bool selectorEditable;
    } rows[] = {
        { -1, 4.0, 8, "4", true },
        { -1, 4.003, 8, "4", true },
        { -1, 3.0, 0, "8", false },
        { -1, 0.5, 5, "1/2", true },
        { 1, 1.0, 8, "4", true },
        { 1, 4.0, 10, "16", true },
        { 0, 4.0, 8, "4", true },
    };
    double start = 16.0;
    for (const auto& row : rows) {
        if (row.quickloopSize >= 0)
            rig.as<TwoStateTranslator>(rig.property(EnginePreference::QuickloopSize))->toggle(row.quickloopSize == 1);
        start += 8.0;
        ASSERT_TRUE(rig.loops().createLoop(start, start + row.length, false));
        ASSERT_TRUE(rig.renderUntil([&] {
            return rig.loops().loopIn() == start && std::fabs(rig.number("CurrentLoopSizeInBeats") - row.length) < 1e-9;
        })) << row.length;
        for (int i = 1; i <= AutoLoopControl::kSizeCount; ++i)
            EXPECT_EQ(rig.isOn(("SetAutoLoopState" + std::to_string(i)).c_str()), i == row.lit)
                << row.length << " size " << i;
        EXPECT_EQ(rig.listText("AutoLoopIndex").toStdString(), row.selected) << row.length;
        EXPECT_EQ(rig.editable("AutoLoopIndex"), row.selectorEditable) << row.length;
    }
}

TEST_F(ClickTrack, AGridUpdateThatWouldInvertTheLoopKeepsItsBeats)
{
    ASSERT_TRUE(rig.loops().createLoop(16.0, 20.0, false));
    ASSERT_TRUE(rig.renderUntil([&] { return rig.integer("CurrentLoopStatus") == 3; }));
    // Both points map onto one beat of a grid that barely moves.
    const ulvo::refptr<BeatGrid> flat(new BeatGrid(44100.0, looptest::kClickTrackSamples, 0.0, 1e-300, true));
    const testsupport::LogCapture log;
    ASSERT_TRUE(rig.control->beatGridControl()->setBeatGrid(flat, 4));
    ASSERT_TRUE(rig.renderUntil([&] { return log.messages().join('\n').contains("The loop keeps its beats"); }))
        << log.messages().join('\n').toStdString();
    EXPECT_DOUBLE_EQ(rig.loops().loopIn(), 16.0);
    EXPECT_DOUBLE_EQ(rig.loops().loopOut(), 20.0);
    EXPECT_TRUE(std::isfinite(rig.number("CurrentLoopSizeInBeats")));
}

TEST_F(ClickTrack, LoopProgressRisesAcrossTheActiveLoop)
{
    playPast(16.2);
    rig.trigger("SetAutoLoop8");
    loopOf(4.0);
    std::vector<float> seen;
    ASSERT_TRUE(rig.renderUntil([&] {
        if (rig.editable("LoopProgress"))
            seen.push_back(rig.unnormalized("LoopProgress"));
        return seen.size() > 200;
    }));
    // Within one pass the progress rises; at the loop's end it falls back once.
    int rises = 0;
    int wraps = 0;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_GE(seen[i], 0.0f);
        EXPECT_LE(seen[i], 1.0f);
        if (i == 0)
            continue;
        if (seen[i] > seen[i - 1])
            ++rises;
        else if (seen[i] < seen[i - 1])
            ++wraps;
    }
    EXPECT_GT(rises, 100);
    // 200 blocks are about 2.3 s, a little over one pass of a 2 s loop.
    EXPECT_GE(wraps, 1);
    EXPECT_LE(wraps, 2);
    const long writes = rig.loops().propertyWrites();
    rig.press("PlayPause");
    ASSERT_TRUE(rig.renderUntil([&] { return !rig.control->trackDeck()->isPlaying(); }));
    rig.render(0.2);
    const long paused = rig.loops().propertyWrites();
    rig.render(0.3);
    EXPECT_EQ(rig.loops().propertyWrites(), paused) << "an unchanged deck writes nothing";
    EXPECT_GE(paused, writes);
}

TEST_F(ClickTrack, LoopProgressFallsAcrossTheLoopInReversePlay)
{
    playPast(40.2);
    rig.trigger("SetAutoLoop8");
    loopOf(4.0);
    rig.setOn("Direction", true);
    ASSERT_TRUE(rig.renderUntil([&] { return rig.loops().direction() == ulvoDj::PlayDirection::Backward; }));
    float last = -1.0f;
    int falling = 0;
    int rising = 0;
    ASSERT_TRUE(rig.renderUntil([&] {
        if (rig.editable("LoopProgress")) {
            const float v = rig.unnormalized("LoopProgress");
            if (last >= 0.0f && v < last)
                ++falling;
            else if (last >= 0.0f && v > last)
                ++rising;
            last = v;
        }
        return falling + rising > 200;
    }));
    EXPECT_GT(falling, rising * 10) << "rises only where the loop wraps";
    EXPECT_TRUE(rig.loops().loopActive());
}

TEST_F(ClickTrack, TheSlicerPadViewExitsTheLoopAndDisablesTheLoopButtons)
{
    rig.map->registerProperty("/Engine/Deck1/Pads/View",
        StringListTranslator::createInitialState(0, 0, QStringList { "HOT CUES", "SLICER", "FIXED" }, 0, false), true);
    rig.loops().stateChanged(rig.property("/Engine/Deck1/Pads/View").get());
    playPast(8.2);
    rig.trigger("SetAutoLoop8");
    loopOf(4.0);
    rig.setListIndex("/Engine/Deck1/Pads/View", 1);
    EXPECT_FALSE(rig.editable("LoopIn"));
    EXPECT_FALSE(rig.editable("LoopEnable"));
    EXPECT_FALSE(rig.editable("SetAutoLoop8"));
    EXPECT_FALSE(rig.editable("LoopRegionActivate1"));
    EXPECT_EQ(rig.integer("CurrentLoopStatus"), 0) << "the published loop is cleared";
    ASSERT_TRUE(rig.renderUntil([&] { return !rig.loops().loopActive(); }));

    rig.setListIndex("/Engine/Deck1/Pads/View", 0);
    EXPECT_TRUE(rig.editable("LoopIn"));
    EXPECT_TRUE(rig.editable("SetAutoLoop8"));
    rig.render(0.2);
    EXPECT_FALSE(rig.loops().loopActive()) << "leaving the slicer view starts nothing";
}

TEST_F(ClickTrack, NearTheTrackEndNoLoopInOrSavedLoopCanStart)
{
    const std::shared_ptr<BeatAudioReaderBase> reader = rig.control->trackDeck()->beatAudioReader();
    ASSERT_TRUE(reader);
    rig.setListIndex(EnginePreference::QuantizeToGrid, 4);
    rig.as<TwoStateTranslator>(rig.property(EnginePreference::QuantizeEnabled))->toggle(true);
    rig.render(0.02);
    const double margin = rig.control->trackDeck()->numberOf16thToQuantizeTo() * 1.5 * 0.25;
    ASSERT_GT(margin, 1.0) << "quantised to whole beats";
    const double zone = reader->lastValidBeat() - margin;
    rig.setUnnormalized("SetSongPosition", static_cast<float>((zone - 2.5) / 240.0));
    ASSERT_TRUE(rig.renderUntil([&] { return std::fabs(rig.beat() - (zone - 2.5)) < 0.5; })) << rig.beat();
    EXPECT_TRUE(rig.editable("LoopIn"));
    playPast(zone + 0.1);
    EXPECT_FALSE(rig.editable("LoopIn"));
    EXPECT_FALSE(rig.editable("LoopRegionActivate1"));
    EXPECT_EQ(rig.text("LoopRegion1Icon").toStdString(), "loopregiondisabled");

    rig.as<TwoStateTranslator>(rig.property("/Engine/Deck1/Track/BeatJump/JumpBack"))->toggle(true);
    ASSERT_TRUE(rig.renderUntil([&] { return rig.beat() < zone - 1.0; })) << rig.beat();
    rig.render(0.05);
    EXPECT_TRUE(rig.editable("LoopIn"));
    EXPECT_TRUE(rig.editable("LoopRegionActivate1"));
    EXPECT_EQ(rig.text("LoopRegion1Icon").toStdString(), "loopregionin");
}

TEST_F(ClickTrack, TheDefaultSizePreferenceSelectsItsSize)
{
    rig.property(EnginePreference::DefaultLoopSize)
        ->replace(
            StringListTranslator::createInitialState(3, 2, QStringList { "1", "2", "4", "8", "16" }, 0, false), true);
    EXPECT_EQ(rig.listText("AutoLoopIndex").toStdString(), "8");
    EXPECT_DOUBLE_EQ(rig.autoLoop().currentAutoLoopSizeInBeats(), 8.0);
    rig.setListIndex(EnginePreference::DefaultLoopSize, 0);
    EXPECT_EQ(rig.listText("AutoLoopIndex").toStdString(), "1");
}

TEST_F(ClickTrack, BeatJumpsBySelectedSizeAndQuickPressesAddUp)
{
    rig.render(0.1);
    const double start = rig.beat();
    const ulvo::refptr<Property> forward = rig.property("/Engine/Deck1/Track/BeatJump/JumpForward");
    const ulvo::refptr<Property> back = rig.property("/Engine/Deck1/Track/BeatJump/JumpBack");
    rig.as<TwoStateTranslator>(forward)->toggle(true);
    EXPECT_FALSE(rig.as<TwoStateTranslator>(forward)->state()) << "the press is reset";
    ASSERT_TRUE(rig.renderUntil([&] { return std::fabs(rig.beat() - (start + 4.0)) < 1e-6; })) << rig.beat();

    // Two quick presses send +4 twice; the deck makes one jump of +8.
    const looptest::LoopEventLog log(rig.control->trackDeck()->eventManager());
    rig.as<TwoStateTranslator>(forward)->toggle(true);
    rig.as<TwoStateTranslator>(forward)->toggle(true);
    bool stoppedHalfway = false;
    ASSERT_TRUE(rig.renderUntil([&] {
        stoppedHalfway = stoppedHalfway || std::fabs(rig.beat() - (start + 8.0)) < 1e-6;
        return std::fabs(rig.beat() - (start + 12.0)) < 1e-6;
    })) << rig.beat();
    EXPECT_EQ(log.jumps, (std::vector<double> { 4.0, 4.0 }));
    EXPECT_FALSE(stoppedHalfway);

    rig.setListIndex("/Engine/Deck1/Track/AutoLoopIndex", 0);
    rig.as<TwoStateTranslator>(back)->toggle(true);
    ASSERT_TRUE(rig.renderUntil([&] { return std::fabs(rig.beat() - (start + 12.0 - 0.03125)) < 1e-6; })) << rig.beat();
}

TEST_F(ClickTrack, APressFromAControllerThreadRunsOnTheIdleThread)
{
    playPast(8.2);
    const long queued = rig.control->trackDeck()->eventManager()->counts().queued;
    std::thread controller([&] { rig.as<TwoStateTranslator>(rig.track("SetAutoLoop6"))->toggle(true); });
    controller.join();
    // Nothing ran on the controller thread: the press waits for the idle thread.
    EXPECT_TRUE(rig.isOn("SetAutoLoop6"));
    EXPECT_EQ(rig.control->trackDeck()->eventManager()->counts().queued, queued);
    loopOf(1.0);
    EXPECT_FALSE(rig.isOn("SetAutoLoop6")) << "reset on the idle thread";
    EXPECT_TRUE(rig.isOn("SetAutoLoopState6"));
}

TEST_F(ClickTrack, QuickPressesFromAControllerThreadEachCountInTheirOrder)
{
    rig.render(0.1);
    const double start = rig.beat();
    const looptest::LoopEventLog log(rig.control->trackDeck()->eventManager());
    auto* forward = rig.as<TwoStateTranslator>(rig.property("/Engine/Deck1/Track/BeatJump/JumpForward"));
    ASSERT_TRUE(forward);
    std::thread jumps([&] {
        forward->toggle(true);
        forward->toggle(true);
    });
    jumps.join();
    ASSERT_TRUE(rig.renderUntil([&] { return std::fabs(rig.beat() - (start + 8.0)) < 1e-6; })) << rig.beat();
    EXPECT_EQ(log.jumps, (std::vector<double> { 4.0, 4.0 }));

    // An encoder burst of up, up, down moves the selector one size up.
    ASSERT_EQ(rig.listText("AutoLoopIndex").toStdString(), "4");
    auto* halveDouble = rig.as<DeltaActionTranslator>(rig.track("LoopHalveDouble"));
    ASSERT_TRUE(halveDouble);
    std::thread encoder([&] {
        halveDouble->incValue(1.0f, 1.0f, 0.0f, false);
        halveDouble->incValue(1.0f, 1.0f, 0.0f, false);
        halveDouble->decValue(1.0f, 0.0f, 1.0f, false);
    });
    encoder.join();
    ASSERT_TRUE(rig.renderUntil([&] { return rig.listText("AutoLoopIndex") == "8"; }))
        << rig.listText("AutoLoopIndex").toStdString();
    rig.render(0.05);
    EXPECT_EQ(rig.listText("AutoLoopIndex").toStdString(), "8");
}

TEST_F(ClickTrack, UnloadTurnsTheLightsOffAndTheButtonsUnavailable)
{
    playPast(8.2);
    rig.trigger("SetAutoLoop9");
    loopOf(8.0);
    ASSERT_TRUE(rig.unload());
    rig.render(0.05);
    EXPECT_FALSE(rig.isOn("SetAutoLoopState9"));
    EXPECT_FALSE(rig.isOn("AutoLoopEnableState"));
    EXPECT_FALSE(rig.editable("LoopIn"));
    EXPECT_FALSE(rig.editable("SetAutoLoop9"));
    EXPECT_EQ(rig.integer("CurrentLoopStatus"), 0);
}

} // namespace
