// Grid editing on a real library: a sox click track whose stored grid is at
// 128 BPM, loaded on a deck of a built engine that renders on the null
// device. A tempo entry reaches the stored grid, the reset brings the grid
// back, and an anchor request while the deck's beat is not valid changes
// nothing.

#include "clicktrack.h"
#include "enginehostsupport.h"
#include "tracklibrary.h"

#include "engine/deck/beatgridcontrol.h"
#include "engine/deck/deckcontrol.h"
#include "playback/deck/trackdeck.h"
#include "engine/deck/trackdeckcontrol.h"
#include "engine/sync/decksynccontrol.h"
#include "engine/sync/speedslidercontrol.h"
#include "playback/deck/events/deckevents.h"
#include "playback/deck/events/eventmanager.h"

#include "devices/ulvonullaudiodevice.h"
#include "library/librarytrack/librariantrackdatafactory.h"
#include "librarian/database.h"
#include "librarian/facade/librarian.h"
#include "librarian/perfdata/performancedata.h"
#include "librarian/tracks/track.h"
#include "state/translators/actiontranslators.h"
#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/stringtranslator.h"
#include "testsupport/pumpuntil.h"
#include "testsupport/sqlitecli.h"
#include "trackdata/beatgrid/beatgrid.h"
#include "trackdata/perfdata/performancedatacolumns.h"
#include "trackdata/loudness/trackdatachunk.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

namespace
{

constexpr double kFrames = deckcontroltest::kClickTrackSamples;

librarian::Bytes bytesOf(const QByteArray& data)
{
    return librarian::Bytes(data.begin(), data.end());
}

// The grid blob stored in the library file, read by the sqlite3 program as
// another process reads it, and decoded.
ulvo::refptr<BeatGrid> storedGrid(const QString& file, long long id)
{
    const QString hex = testsupport::sqliteWaiting(
        file, QStringLiteral("SELECT hex(beatData) FROM PerformanceData WHERE id = %1;").arg(id));
    if (hex.isEmpty())
        return nullptr;
    const QByteArray stored = QByteArray::fromHex(hex.toLatin1());
    return BeatGrid::fromBlobOrDummy(PerformanceDataColumns::unwrap(PerformanceDataColumn::BeatData, stored));
}

struct GridLibrary : ::testing::Test {
    QTemporaryDir folder;
    QTemporaryDir computer;
    const deckcontroltest::TrackLibrary trackLibrary { computer.path() };
    const std::shared_ptr<librarian::Librarian>& library = trackLibrary.librarian();
    const ulvo::refptr<LibrarianTrackDataFactory>& tracks = trackLibrary.factory();
    ulvo::refptr<StateMap> map { new StateMap(new TranslatorFactory, nullptr, true) };
    ulvo::refptr<RefcountedStateNode> client;
    ulvo::refptr<LocationControl> locations;
    std::unique_ptr<VantorTimer> timer;
    ulvo::refptr<VantorEngine> engine;
    std::unique_ptr<enginetest::OfflineDevice> offline;
    ulvoNullAudioDevice* device = nullptr;
    long long trackId = -1;
    long long recordId = -1;
    QString performanceFile;

    void TearDown() override
    {
        if (device) {
            device->stop();
            device->setCallback(nullptr);
        }
        enginetest::shutDown(engine);
    }

    // The click track in the library with an analysed 128 BPM grid.
    QString addClickTrack() { return addClickTrack(computer, 128.0); }
    // The same written into `where`, its grid at `bpm`.
    QString addClickTrack(const QTemporaryDir& where, double bpm)
    {
        const QString path = deckcontroltest::writeClickTrack(where);
        if (path.isEmpty())
            return {};
        librarian::Track track;
        track._path.setValue(path.toStdString());
        track._filename.setValue(QFileInfo(path).fileName().toStdString());
        if (library->addTrack(track) != librarian::Ok)
            return {};
        trackId = track.getUniversalId();
        const auto stored = library->getTrackByUniversalId(trackId);
        const auto record = library->getOrCreatePerformanceDataByUniversalId(trackId);
        const auto database = stored ? stored->getDatabase().lock() : nullptr;
        if (!record || !database)
            return {};
        recordId = stored->_id.getValue();
        performanceFile = QString::fromStdString(
            database->getPathToDatabase() + "/" + librarian::Database::kDatabaseNamePerformanceData);
        record->_isAnalyzed.setValue(true);
        record->_trackData.setValue(bytesOf(PerformanceDataColumns::wrap(PerformanceDataColumn::TrackData,
            TrackDataChunk(44100.0, static_cast<unsigned long long>(kFrames), 0.5f, 7).serialize())));
        record->_beatData.setValue(bytesOf(PerformanceDataColumns::wrap(
            PerformanceDataColumn::BeatData, BeatGrid(44100.0, kFrames, 0.0, bpm, true).serialize())));
        if (record->save(*database->getDatabaseConnectionPerformanceData()) != librarian::Ok)
            return {};
        return path;
    }

    void build()
    {
        enginetest::registerBasics(*map, "KS05", "2");
        map->registerProperty("/Client/SupportedFileTypes",
            StringListTranslator::createInitialStateCStr(0, 0, { ".wav", ".flac", ".mp3" }, 0, false), false);
        enginetest::buildEngine(*this, folder.path());
        engine->preferences()
            .property(EnginePreference::SyncMode)
            ->replace(StringListTranslator::createInitialStateCStr(0, 0, { "Bar", "Beat", "Tempo" }, 0, false), true);
        engine->initEngine(nullptr, tracks.get(), nullptr, nullptr);
        offline = std::make_unique<enginetest::OfflineDevice>(engine.get());
        device = &offline->device;
        ASSERT_TRUE(offline->start());
    }

    TrackDeckControl& deck() const { return *engine->deckControl(0)->trackDeckControl(); }
    BeatGridControl& grids() const { return *deck().beatGridControl(); }
    ulvo::refptr<Translator> translator(const char* name) const
    {
        const ulvo::refptr<Property> p = map->findProperty(std::string("/Engine/Deck1/Track/") + name);
        return p ? p->translator() : ulvo::refptr<Translator>();
    }
    double shown(const char* name) const
    {
        const ulvo::refptr<Translator> t = translator(name);
        const auto* f = qobject_cast<NormalizedFloatTranslator*>(t.get());
        return f ? static_cast<double>(f->unnormalized()) : std::numeric_limits<double>::quiet_NaN();
    }
    void hold(const char* name, bool on) const
    {
        const ulvo::refptr<Translator> t = translator(name);
        auto* s = qobject_cast<TwoStateTranslator*>(t.get());
        ASSERT_TRUE(s) << name;
        s->toggle(on);
    }
    QString text(const char* name) const
    {
        const ulvo::refptr<Translator> t = translator(name);
        return t ? t->string() : QString();
    }
    void press(const char* name) const
    {
        const ulvo::refptr<Translator> t = translator(name);
        auto* s = qobject_cast<TwoStateTranslator*>(t.get());
        ASSERT_TRUE(s) << name;
        s->toggle(true);
        s->toggle(false);
    }
    // Renders and runs the idle side until `done`.
    template <class Done> [[nodiscard]] bool renderUntil(Done done)
    {
        return testsupport::pumpUntil([&] { return device->renderOffline(4) && done(); });
    }
    // The click track added and loaded on deck 1, its 128 BPM grid current.
    void loadClickTrack()
    {
        ASSERT_TRUE(folder.isValid() && computer.isValid() && trackLibrary.opened());
        const QString path = addClickTrack();
        ASSERT_FALSE(path.isEmpty());
        const ulvo::refptr<BeatGrid> first = storedGrid(performanceFile, recordId);
        ASSERT_TRUE(first) << performanceFile.toStdString() << " id " << recordId;
        EXPECT_NEAR(first->getMeanTempoInBpm(), 128.0, 1e-6);
        build();
        const ulvo::refptr<Translator> name = translator("TrackName");
        auto* trackName = qobject_cast<StringTranslator*>(name.get());
        ASSERT_TRUE(trackName);
        trackName->setString(path);
        ASSERT_TRUE(renderUntil([&] {
            const ulvo::refptr<BeatGrid> grid = grids().beatGrid();
            return grid && grid->isValid() && std::fabs(grid->getMeanTempoInBpm() - 128.0) < 1e-6
                && std::fabs(shown("OriginalTempo") - 128.0) < 1e-3;
        })) << "the stored 128 BPM grid reaches the deck";
    }
    // The track data's grid no longer has its downbeat at sample 0.
    bool trackGridDownbeatMoved() const
    {
        const ITrackData* track = deck().trackData();
        const ulvo::refptr<BeatGrid> grid = track ? track->beatGrid() : nullptr;
        return grid && std::fabs(grid->positionInBeatsToPositionInSeconds(0.0)) > 1e-6;
    }
    double trackTempo() const
    {
        const ITrackData* track = deck().trackData();
        const ulvo::refptr<BeatGrid> grid = track ? track->beatGrid() : nullptr;
        return grid ? grid->getMeanTempoInBpm() : 0.0;
    }
};

} // namespace

TEST_F(GridLibrary, ATempoEntryReachesTheStoredGridAndTheResetBringsTheGridBack)
{
    if (!deckcontroltest::haveSox())
        GTEST_SKIP() << "sox is not installed";
    loadClickTrack();
    if (HasFatalFailure())
        return;

    // The tempo entry: both properties and the track data show it once the
    // update is back; saved, the stored blob decodes to it.
    auto* proxy = qobject_cast<NormalizedFloatTranslator*>(translator("OriginalTempoProxy").get());
    ASSERT_TRUE(proxy);
    proxy->setUnnormalized(125.5f);
    ASSERT_TRUE(renderUntil([&] { return std::fabs(trackTempo() - 125.5) < 1e-3; }));
    EXPECT_NEAR(shown("OriginalTempo"), 125.5, 1e-3);
    EXPECT_NEAR(shown("OriginalTempoProxy"), 125.5, 1e-3);
    EXPECT_NEAR(engine->deckControl(0)->speedSliderControl()->originalBPM(), 125.5, 1e-3);
    // Stored at once as the program stores its live track data, whatever the
    // asynchronous save has done by then.
    ASSERT_TRUE(tracks->saveCacheEntries());
    ASSERT_TRUE(renderUntil([&] {
        const ulvo::refptr<BeatGrid> stored = storedGrid(performanceFile, recordId);
        return stored && std::fabs(stored->getMeanTempoInBpm() - 125.5) < 1e-3;
    })) << "the stored grid decodes to 125.5 BPM";

    // An anchor request while the deck stands where no beat is valid.
    const ulvo::refptr<BeatGrid> before = grids().beatGrid();
    EventManager* const events = deck().trackDeck()->eventManager();
    const auto standAt = [&](double beat) {
        return events->scheduleEventForAudio(std::make_unique<JumpEvents::Jump>(beat)) && renderUntil([&] {
            return events->counts().live == 0 && std::fabs(deck().trackDeck()->getCurrentBeat() - beat) < 0.01;
        });
    };
    ASSERT_TRUE(standAt(-64.0)) << "now at " << deck().trackDeck()->getCurrentBeat();
    press("InsertAnchorAtPlayPosition");
    ASSERT_TRUE(renderUntil([&] { return events->counts().live == 0; }));
    EXPECT_EQ(grids().beatGrid().get(), before.get()) << "no anchor at beat 0";
    EXPECT_FALSE(grids().beatGrid()->isAnchored());
    // Where the beat is valid the same request anchors the grid.
    ASSERT_TRUE(standAt(8.5));
    press("InsertAnchorAtPlayPosition");
    ASSERT_TRUE(renderUntil([&] { return grids().beatGrid()->isAnchored(); }));

    press("ResetTempo");
    ASSERT_TRUE(renderUntil([&] { return std::fabs(trackTempo() - 128.0) < 1e-6; }));
    EXPECT_NEAR(grids().beatGrid()->getMeanTempoInBpm(), 128.0, 1e-6);
    EXPECT_FALSE(grids().beatGrid()->isAnchored());
    EXPECT_NEAR(shown("OriginalTempo"), 128.0, 1e-3);
}

TEST_F(GridLibrary, AUserEditSwitchesSyncOffWhenItComesBackAndAKeptSpeedMoveLeavesItOn)
{
    if (!deckcontroltest::haveSox())
        GTEST_SKIP() << "sox is not installed";
    loadClickTrack();
    if (HasFatalFailure())
        return;
    const ulvo::refptr<DeckSyncControl> sync = deck().deckSyncControl();
    ASSERT_TRUE(sync);
    sync->enableSync();
    ASSERT_TRUE(renderUntil([&] { return sync->syncEnabled(); }));

    grids().moveGrid(0.25, BeatGridEvents::BeatGridUpdated::kKeepTempoRatio);
    ASSERT_TRUE(renderUntil([&] { return trackGridDownbeatMoved(); }));
    EXPECT_TRUE(sync->syncEnabled()) << "a kept-speed move is no user edit";

    press("OffsetPhaseForward");
    EXPECT_TRUE(sync->syncEnabled()) << "only once the update is back";
    ASSERT_TRUE(renderUntil([&] { return !sync->syncEnabled(); }));
}

TEST_F(GridLibrary, AnUpdateSentForAnotherTrackIsNotWrittenToTheLoadedOne)
{
    if (!deckcontroltest::haveSox())
        GTEST_SKIP() << "sox is not installed";
    loadClickTrack();
    if (HasFatalFailure())
        return;
    // As when the deck loaded this track after the update left: it was sent
    // for no track data (or another one), so the loaded track keeps its grid.
    const ulvo::refptr<BeatGrid> other(new BeatGrid(44100.0, kFrames, 0.0, 100.0, true));
    auto stale = BeatGridEvents::BeatGridUpdated::create(other, 1.0, 3, 0);
    ASSERT_TRUE(stale);
    grids().onBeatGridUpdatedEvent(stale.get());
    EXPECT_NEAR(trackTempo(), 128.0, 1e-6);

    auto current = BeatGridEvents::BeatGridUpdated::create(other, 1.0, 3, 0);
    ASSERT_TRUE(current);
    current->trackData = ulvo::weakptr<ITrackData>(deck().trackData());
    grids().onBeatGridUpdatedEvent(current.get());
    EXPECT_NEAR(trackTempo(), 100.0, 1e-6) << "sent for the loaded track: written";
}

TEST_F(GridLibrary, LoadingAnotherTrackReleasesAHeldTempoButton)
{
    if (!deckcontroltest::haveSox())
        GTEST_SKIP() << "sox is not installed";
    loadClickTrack();
    if (HasFatalFailure())
        return;
    const QString first = deck().trackData()->path();
    const QTemporaryDir other;
    ASSERT_TRUE(other.isValid());
    const QString second = addClickTrack(other, 100.0);
    ASSERT_FALSE(second.isEmpty());
    struct Case {
        const char* button;
        QString next;
    };
    for (const Case& c : { Case { "IncrementTempo", second }, Case { "DecrementTempo", first } }) {
        SCOPED_TRACE(c.button);
        const double start = grids().beatGrid()->getMeanTempoInBpm();
        hold(c.button, true);
        // Past the first second's wait: the held button repeats.
        ASSERT_TRUE(renderUntil([&] { return std::fabs(grids().beatGrid()->getMeanTempoInBpm() - start) > 0.0025; }));
        const ulvo::refptr<Translator> name = translator("TrackName");
        auto* trackName = qobject_cast<StringTranslator*>(name.get());
        ASSERT_TRUE(trackName);
        trackName->setString(c.next);
        ASSERT_TRUE(renderUntil([&] {
            const ITrackData* track = deck().trackData();
            const auto* loaded = qobject_cast<TwoStateTranslator*>(translator("SongLoaded").get());
            return track && track->path() == c.next && loaded && loaded->state() && grids().beatGrid();
        }));
        EXPECT_EQ(text(c.button), "Button Released") << "released by the load, as a held nudge is";
        const double loadedTempo = grids().beatGrid()->getMeanTempoInBpm();
        const double from = timer->engineTime();
        ASSERT_TRUE(renderUntil([&] { return timer->engineTime() > from + 1.5; }));
        EXPECT_DOUBLE_EQ(grids().beatGrid()->getMeanTempoInBpm(), loadedTempo) << "no steps on the next track";
        EXPECT_DOUBLE_EQ(trackTempo(), loadedTempo);
    }
}

// A job stores a new grid for the loaded track and announces it, as the
// modified-tracks sync and the imports do: the deck plays and shows it.
TEST_F(GridLibrary, AGridAJobStoresForTheLoadedTrackReachesTheDeck)
{
    if (!deckcontroltest::haveSox())
        GTEST_SKIP() << "sox is not installed";
    loadClickTrack();
    if (HasFatalFailure())
        return;

    const auto record = library->getOrCreatePerformanceDataByUniversalId(trackId);
    const auto stored = library->getTrackByUniversalId(trackId);
    const auto database = stored ? stored->getDatabase().lock() : nullptr;
    ASSERT_TRUE(record && database);
    record->_beatData.setValue(bytesOf(PerformanceDataColumns::wrap(
        PerformanceDataColumn::BeatData, BeatGrid(44100.0, kFrames, 0.0, 100.0, true).serialize())));
    ASSERT_EQ(record->saveChangedColumns(*database->getDatabaseConnectionPerformanceData()), librarian::Ok);
    library->notifyPerformanceDataChangeObservers(trackId, false);

    ASSERT_TRUE(renderUntil([&] {
        const ulvo::refptr<BeatGrid> grid = grids().beatGrid();
        return grid && std::fabs(grid->getMeanTempoInBpm() - 100.0) < 1e-6
            && std::fabs(shown("OriginalTempo") - 100.0) < 1e-3;
    })) << "deck at "
        << shown("OriginalTempo");
    EXPECT_NEAR(trackTempo(), 100.0, 1e-6);
    // Nothing of the deck's goes back over it.
    ASSERT_TRUE(tracks->saveCacheEntries());
    EXPECT_NEAR(storedGrid(performanceFile, recordId)->getMeanTempoInBpm(), 100.0, 1e-6);
}
