// The track deck control's side of its stack's events and its deck
// interface over loaded tracks, and the commands that need a track: sync
// coming back after a load, the play position, scratching, the deck type,
// the network path, rating and last-played write-back.

#include "commandrig.h"

#include "devices/ulvodevicehotplugger.h"
#include "devices/ulvodevicemanager.h"
#include "engine/deck/trackdeckcommands.h"
#include "engine/sync/decksynccontrol.h"
#include "engine/sync/synccontrol.h"
#include "playback/deck/events/syncevents.h"
#include "state/translators/actiontranslators.h"
#include "trackdata/beatgrid/beatgrid.h"
#include "ulvo/realtimescope.h"

#include <QDir>
#include <QStorageInfo>
#include <QRegExp>

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace
{

using namespace deckcontroltest;
using Events = std::vector<std::string>;

bool contains(const Events& events, const std::string& e)
{
    return std::find(events.begin(), events.end(), e) != events.end();
}

class TrackDeckControlEvents : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!haveSox())
            GTEST_SKIP() << "sox is not installed";
        ASSERT_TRUE(folder.isValid());
        first = writeSine(folder.filePath("first.wav"), 2.0);
        second = writeSine(folder.filePath("second.wav"), 2.0, 330.0);
        ASSERT_FALSE(first.isEmpty() || second.isEmpty());
    }
    QTemporaryDir folder;
    QString first;
    QString second;
};

TEST_F(TrackDeckControlEvents, SyncComesBackOnlyWithTheLoadTimeGrid)
{
    CommandRig rig;
    const ulvo::refptr<DeckSyncControl> sync(new DeckSyncControl(ulvo::refptr<SyncControl>(), 0));
    rig.control->setDeckSyncControl(sync);
    sync->enableSync();
    ASSERT_TRUE(rig.load(first));
    ASSERT_TRUE(rig.unload());
    EXPECT_FALSE(sync->syncEnabled()) << "the unload switches sync off";
    ASSERT_TRUE(rig.load(second));
    EXPECT_TRUE(testsupport::pumpUntil([&] {
        (void)rig.events();
        return sync->syncEnabled();
    })) << "the load-time grid brings it back";

    // Only option bit 4 and only for the loaded track's grid.
    const ulvo::refptr<BeatGrid> grid = rig.control->trackData()->beatGrid();
    for (int options : { 2, 3, 4 }) {
        auto e = BeatGridEvents::BeatGridUpdated::create(grid, 1.0, options, 0);
        ASSERT_TRUE(e);
        rig.control->onBeatGridUpdated(e.get());
        EXPECT_EQ(contains(rig.events(), "deferred sync"), options == 4) << options;
    }
    const ulvo::refptr<BeatGrid> other(new BeatGrid(44100.0, 88200.0, 0.0, 120.0, true));
    auto stale = BeatGridEvents::BeatGridUpdated::create(other, 1.0, 4, 0);
    rig.control->onBeatGridUpdated(stale.get());
    EXPECT_FALSE(contains(rig.events(), "deferred sync"));

    // Without sync on before the unload nothing is scheduled.
    sync->disableSync();
    ASSERT_TRUE(rig.unload());
    auto e = BeatGridEvents::BeatGridUpdated::create(grid, 1.0, 4, 0);
    ASSERT_TRUE(rig.load(first));
    auto loaded = BeatGridEvents::BeatGridUpdated::create(rig.control->trackData()->beatGrid(), 1.0, 4, 0);
    rig.control->onBeatGridUpdated(loaded.get());
    EXPECT_FALSE(contains(rig.events(), "deferred sync"));
    EXPECT_FALSE(sync->syncEnabled());
}

TEST_F(TrackDeckControlEvents, PlayPositionFollowsTheBeat)
{
    CommandRig rig;
    // The deck's waveform registers the position the control writes.
    const ulvo::refptr<Property> position = rig.map->registerProperty("/Engine/Deck1/Track/PlayPosition",
        NormalizedFloatTranslator::createInitialState(0.3f, 0.0f, 0.0f, 1.0f, 0.0f, "%.3f", 0), true);
    ASSERT_TRUE(rig.as<NormalizedFloatTranslator>(position));
    StackEvents::BeatChanged start(0.0);
    rig.control->onBeatChanged(&start);
    EXPECT_FLOAT_EQ(rig.as<NormalizedFloatTranslator>(position)->value(), 0.0f);
    ASSERT_TRUE(rig.load(first));
    // 2 s at 120 BPM: four beats.
    StackEvents::BeatChanged half(2.0);
    rig.control->onBeatChanged(&half);
    EXPECT_NEAR(rig.as<NormalizedFloatTranslator>(position)->value(), 0.5f, 1e-4f);
    StackEvents::BeatChanged end(4.0);
    rig.control->onBeatChanged(&end);
    EXPECT_NEAR(rig.as<NormalizedFloatTranslator>(position)->value(), 1.0f, 1e-4f);
}

TEST_F(TrackDeckControlEvents, ScratchingAndSync)
{
    CommandRig rig;
    ASSERT_TRUE(rig.load(first));
    ScratchEvents::Start start;
    rig.control->onScratchStart(&start);
    EXPECT_TRUE(rig.isOn("Scratching"));
    EXPECT_TRUE(rig.control->isScratching());
    EXPECT_FALSE(rig.control->canBeSynchronized());
    ScratchEvents::Stop stop;
    rig.control->onScratchStop(&stop);
    EXPECT_FALSE(rig.isOn("Scratching"));
    // Otherwise the track's own answer (a plain file cannot be synchronised).
    EXPECT_EQ(rig.control->canBeSynchronized(), rig.control->trackData()->canBeSynchronized());

    SlipModeEvents::BeatChanged slip(-1.0);
    rig.control->onSlipModeBeatChanged(&slip);
    EXPECT_EQ(rig.integer("SlipModePosition"), 0);
    SlipModeEvents::BeatChanged later(2.0);
    rig.control->onSlipModeBeatChanged(&later);
    EXPECT_EQ(rig.integer("SlipModePosition"), 44100);
}

TEST_F(TrackDeckControlEvents, ANonTrackDeckHandlesOnlyUnloadAndFileTypes)
{
    CommandRig rig;
    ASSERT_TRUE(rig.load(first));
    (void)rig.events();
    rig.setListIndex("/Engine/Mixer/Channel1/DSPType", 1);
    rig.setOn("NudgeForward", true);
    rig.setOn("Bleep", true);
    rig.setUnnormalized("Tune", 2.0f);
    EXPECT_EQ(rig.events(), Events {});
    rig.setOn("NudgeForward", false);
    rig.setOn("Bleep", false);
    // A path written meanwhile is no load request (the change is handled as
    // it is written).
    rig.setText("TrackName", second);
    EXPECT_FALSE(rig.isOn("SongLoading"));
    rig.setText("TrackName", first);
    // The supported types still follow the setting.
    rig.as<StringListTranslator>(rig.property("/Client/SupportedFileTypes"))->setQStringList({ ".mp3" });
    ASSERT_TRUE(rig.unload());
    EXPECT_TRUE(rig.text("TrackName").isEmpty());

    rig.setListIndex("/Engine/Mixer/Channel1/DSPType", 0);
    rig.setText("TrackName", first);
    EXPECT_TRUE(testsupport::pumpUntil([&] {
        (void)rig.events();
        return rig.text("TrackName").isEmpty() && !rig.isOn("SongLoading");
    })) << "a .wav is no longer supported";
    EXPECT_FALSE(rig.isOn("SongLoaded"));
}

TEST_F(TrackDeckControlEvents, TrackNetworkPaths)
{
    QTemporaryDir drives;
    ASSERT_TRUE(drives.isValid());
    const QString stick = drives.filePath("Stick");
    ASSERT_TRUE(QDir().mkpath(stick + "/Music"));
    const QString onStick = writeSine(stick + "/Music/song.wav", 1.0);
    ASSERT_FALSE(onStick.isEmpty());

    ulvoDeviceManager::Options offline;
    offline.offline = true;
    offline.useSequencer = false;
    const ulvo::refptr<ulvoDeviceManager> devices(new ulvoDeviceManager(nullptr, offline));
    ASSERT_TRUE(devices->hotPlugger());
    ASSERT_TRUE(devices->hotPlugger()->addFolderDrive(stick));
    CommandRig rig(CommandRigOptions { false, devices.get() });

    // Without a network id the plain path.
    ASSERT_TRUE(rig.load(onStick));
    EXPECT_EQ(rig.text("TrackNetworkPath"), onStick);
    EXPECT_EQ(rig.text("FileName"), "song.wav");

    rig.map->registerProperty("/Network/NetworkId", StringTranslator::createInitialState("{a1b2}", false), true);
    ASSERT_TRUE(rig.load(first));
    // Outside every registered drive: the mount point the system reports.
    QString root = QStorageInfo(first).rootPath();
    while (root.size() > 1 && root.endsWith('/'))
        root.chop(1);
    ASSERT_TRUE(root == "/" || first.startsWith(root + "/"));
    const QString rest = first.mid(root.size()).remove(QRegExp("^/+"));
    EXPECT_EQ(rig.text("TrackNetworkPath"), "net://a1b2/" + devices->hotPlugger()->deviceName(root) + "/" + rest);
    ASSERT_TRUE(rig.load(onStick));
    EXPECT_EQ(rig.text("TrackNetworkPath"), "net://a1b2/Stick/Music/song.wav");
    // A network path is taken as it is.
    rig.setText("TrackName", "net://peer/Stick/Music/song.wav");
    EXPECT_EQ(rig.text("TrackNetworkPath"), "net://peer/Stick/Music/song.wav");
}

TEST_F(TrackDeckControlEvents, RatingTitleAndLastPlayedReachTheLoadedTrack)
{
    CommandRig rig;
    ASSERT_TRUE(rig.load(first));
    ITrackData* track = rig.control->trackData();
    rig.as<IntegerTranslator>(rig.track("Rating"))->setUnnormalized(60);
    EXPECT_EQ(track->rating(), 60);
    rig.as<IntegerTranslator>(rig.track("Rating"))->setUnnormalized(250);
    EXPECT_EQ(track->rating(), 100) << "the rating is clamped";
    // A title edited on the deck; an emptied one is no edit.
    rig.setText("SongName", "Renamed");
    EXPECT_EQ(track->song(), "Renamed");
    rig.setText("SongName", "");
    EXPECT_EQ(track->song(), "Renamed");

    // The transport's switch and the library's reset, as they register them.
    for (const char* path : { "/Engine/Deck1/Track/TrackWasPlayed", "/Client/Librarian/ResetPlayedTracks" }) {
        if (!rig.as<TwoStateTranslator>(rig.property(path)))
            rig.map->registerProperty(
                path, TwoStateTranslator::createInitialState(false, false, "Off", "On", false), true);
    }
    auto* switchPlayed = rig.as<TwoStateTranslator>(rig.track("TrackWasPlayed"));
    ASSERT_TRUE(switchPlayed);
    track->setLastPlayed(0);
    switchPlayed->toggle(true);
    const long stamped = track->lastPlayed();
    EXPECT_GT(stamped, 0);
    track->setLastPlayed(1);
    switchPlayed->toggle(false);
    switchPlayed->toggle(true);
    EXPECT_EQ(track->lastPlayed(), 1) << "stamped once per load";
    rig.as<TwoStateTranslator>(rig.property("/Client/Librarian/ResetPlayedTracks"))->toggle(true);
    switchPlayed->toggle(false);
    switchPlayed->toggle(true);
    EXPECT_GT(track->lastPlayed(), 1);
}

TEST_F(TrackDeckControlEvents, TrackNameAndUnloadFromAnotherThreadAreHandledOnTheMainThread)
{
    CommandRig rig;
    std::thread writer([&] { rig.setText("TrackName", first); });
    writer.join();
    EXPECT_FALSE(rig.isOn("SongLoading")) << "nothing happens on the writing thread";
    ASSERT_TRUE(testsupport::pumpUntil([&] {
        (void)rig.events();
        return rig.control->loadedTrackPath() == first && rig.isOn("SongLoaded");
    }));
    // A trigger's press and release, both on the other thread.
    std::thread unloader([&] { rig.as<ActionTriggerTranslator>(rig.track("Unload"))->trigger(); });
    unloader.join();
    ASSERT_TRUE(testsupport::pumpUntil([&] {
        (void)rig.events();
        return !rig.isOn("SongLoaded") && rig.text("TrackName").isEmpty();
    }));
    EXPECT_FALSE(rig.control->trackData());
}

// The file system keeps names as they were written: a decomposed name is
// opened as it is, and only the network path is composed for peers.
TEST_F(TrackDeckControlEvents, ADecomposedNameLoadsAsItIs)
{
    const QString decomposed = writeSine(folder.filePath(QStringLiteral("Cafe\u0301.wav")), 1.0);
    ASSERT_FALSE(decomposed.isEmpty());
    CommandRig rig;
    rig.map->registerProperty("/Network/NetworkId", StringTranslator::createInitialState("{id}", false), true);
    ASSERT_TRUE(rig.load(decomposed));
    EXPECT_EQ(rig.control->trackDeck()->loadedTrack<ITrackData>()->path(), decomposed);
    EXPECT_TRUE(rig.text("TrackNetworkPath").endsWith(QStringLiteral("Caf\u00e9.wav")));
}

TEST_F(TrackDeckControlEvents, AnUnloadGivesUpTheManualKeyMaster)
{
    CommandRig rig;
    const std::string master = "/Engine/Sync/KeySync/ManualKeyMasterDeck";
    rig.map->registerProperty(master,
        StringListTranslator::createInitialState(0, 0, QStringList { "None", "Deck 1", "Deck 2" }, 0, false), true);
    ASSERT_TRUE(rig.load(first));
    rig.setListIndex(master, 2);
    ASSERT_TRUE(rig.unload());
    EXPECT_EQ(rig.as<StringListTranslator>(rig.property(master))->currentIdx(), 2) << "another deck is master";
    ASSERT_TRUE(rig.load(first));
    rig.setListIndex(master, 1);
    ASSERT_TRUE(rig.unload());
    EXPECT_EQ(rig.as<StringListTranslator>(rig.property(master))->currentIdx(), 0);
}

// The audio thread's calls into the control: the slip-mode pause and the
// scratch control's hand calls allocate, lock and log nothing.
TEST(TrackDeckControlAudioSide, SlipPauseAndHandCallsAreRealtimeSafe)
{
    CommandRig rig;
    SlipModeEvents::SlipModePause paused(true);
    double angles[4] = { 0.1, 0.1, 0.1, 0.1 };
    ulvo::RealtimeScope::Counts counts;
    {
        ulvo::RealtimeScope scope;
        rig.control->onSlipModePauseChanged(&paused);
        rig.control->startScratching();
        rig.control->sendScratchAngleData(angles, 4);
        rig.control->stopScratching();
        rig.control->startPausedMove();
        rig.control->stopPausedMove();
        counts = scope.counts();
    }
    EXPECT_TRUE(rig.control->slipModePlaying());
    if (ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook)) {
        EXPECT_TRUE(counts.clean()) << counts.allocations << " allocations, " << counts.frees << " frees";
    }
}

} // namespace
