// The library track data's saving into a real library: edits stored 10 ms
// later through "Saving track data" jobs, the packed-track mark, the
// synchronous save, drives being ejected and the tempo check.

#include "librarytrack/savingtestsupport.h"

#include "trackdata/loudness/trackdatachunk.h"

namespace
{

using namespace librarytracktest;

using SavingTest = SavingFixture;

// A column of a grid of `tempo` over two seconds.
librarian::Bytes gridColumn(double tempo)
{
    return bytesOf(PerformanceDataColumns::wrap(
        PerformanceDataColumn::BeatData, BeatGrid(44100.0, 88200.0, 0.0, tempo, true).serialize()));
}

TEST_F(SavingTest, ACueEditIsStoredShortlyAfterThroughASavingJob)
{
    const QString path = writeAudio("Music/a.wav", 88200);
    const auto track = addTrack(path);
    const auto trackData = makeTrackData(track, path);
    trackData->cueData()->setQuickCuePosition(3, 44100.0);
    ASSERT_TRUE(pumpUntil([&] { return !storedBlob(*track, PerformanceDataColumn::QuickCues).isEmpty(); }));
    const auto stored = storedCues(*track);
    EXPECT_TRUE(stored->exists(3));
    EXPECT_DOUBLE_EQ(stored->quickCuePosition(3), 44100.0);
    EXPECT_FALSE(stored->exists(2));
}

TEST_F(SavingTest, ALoopEditIsStoredShortlyAfter)
{
    const QString path = writeAudio("Music/a.wav", 88200);
    const auto track = addTrack(path);
    const auto trackData = makeTrackData(track, path);
    trackData->loopData()->setLoopRegion(1, 1000.0, 5000.0, true);
    ASSERT_TRUE(pumpUntil([&] { return !storedBlob(*track, PerformanceDataColumn::Loops).isEmpty(); }));
    const auto stored = storedLoops(*track);
    EXPECT_TRUE(stored->isFilled(1));
    EXPECT_DOUBLE_EQ(stored->loopOut(1), 5000.0);
}

TEST_F(SavingTest, TheSynchronousSaveStoresEveryPendingEditAtOnce)
{
    const QString path = writeAudio("Music/a.wav", 88200);
    const auto track = addTrack(path);
    const auto trackData = makeTrackData(track, path);
    trackData->cueData()->setQuickCuePosition(0, 22050.0);
    trackData->loopData()->setLoopRegion(0, 100.0, 200.0, true);
    // What the factory does for every loaded track at shut-down: no event
    // loop runs afterwards.
    ASSERT_TRUE(trackData->updatePerformanceData());
    EXPECT_DOUBLE_EQ(storedCues(*track)->quickCuePosition(0), 22050.0);
    EXPECT_FALSE(storedBlob(*track, PerformanceDataColumn::Loops).isEmpty());
    const TrackDataChunk summary(storedBlob(*track, PerformanceDataColumn::TrackData));
    EXPECT_EQ(summary.serialize().size(), 28);
    EXPECT_EQ(summary.sampleRate(), 44100.0);
    EXPECT_EQ(summary.trackLengthInSamples(), 88200u);
    EXPECT_EQ(storedColumn(*track, "isAnalyzed"), QStringLiteral("0"));
}

TEST_F(SavingTest, NothingIsQueuedForADriveBeingEjected)
{
    const QString path = writeAudio("USB/Music/a.wav", 88200, true);
    const auto track = addTrack(path);
    const auto trackData = makeTrackData(track, path);
    trackData->updateCueData();
    EXPECT_TRUE(trackData->savePerformanceData(true)) << "nothing changed: nothing to refuse";
    trackData->cueData()->setQuickCuePosition(0, 100.0);
    trackData->updateCueData();
    m_devices.setDeviceBeingEjected(roots.path() + "/USB", true);
    EXPECT_FALSE(trackData->savePerformanceData(true));
    m_devices.setDeviceBeingEjected(roots.path() + "/USB", false);
    EXPECT_TRUE(trackData->savePerformanceData(true));
    ASSERT_TRUE(pumpUntil([&] { return !storedBlob(*track, PerformanceDataColumn::QuickCues).isEmpty(); }));
}

TEST_F(SavingTest, AForeignRecordIsStoredShiftedWithItsFlagClearedAndLoadsUnshiftedAfterwards)
{
    // The MP3 reader gives Serato -2210 frames.
    const QString path = computer.path() + "/Music/serato.mp3";
    QDir().mkpath(computer.path() + "/Music");
    ASSERT_TRUE(QFile::copy(fixtures::files().mp3Stereo, path));
    const auto track = addTrack(path);
    storePerformanceData(*track, [](librarian::PerformanceData& record) {
        CueData cues(8);
        cues.setQuickCuePosition(0, 100000.0);
        record._quickCues.setValue(
            bytesOf(PerformanceDataColumns::wrap(PerformanceDataColumn::QuickCues, cues.serialize())));
        LoopData loops(8);
        loops.setLoopRegion(0, 200000.0, 300000.0, true);
        record._loops.setValue(loops.serialize());
        record._hasSeratoValues.setValue(true);
    });

    {
        const auto trackData = makeTrackData(track, path);
        EXPECT_DOUBLE_EQ(trackData->cueData()->quickCuePosition(0), 97790.0);
        ASSERT_TRUE(pumpUntil([&] { return storedColumn(*track, "hasSeratoValues") == QStringLiteral("0"); }));
        // The flag and the positions it shifted reach the file together.
        EXPECT_DOUBLE_EQ(storedCues(*track)->quickCuePosition(0), 97790.0);
        EXPECT_DOUBLE_EQ(storedLoops(*track)->loopIn(0), 197790.0);
        EXPECT_DOUBLE_EQ(storedLoops(*track)->loopOut(0), 297790.0);
        ASSERT_TRUE(pumpUntil([this] { return allJobsDone(); }));
    }

    const auto reloaded = makeTrackData(track, path);
    EXPECT_DOUBLE_EQ(reloaded->cueData()->quickCuePosition(0), 97790.0);
    EXPECT_DOUBLE_EQ(reloaded->loopData()->loopIn(0), 197790.0);
}

TEST_F(SavingTest, EditsOfAPackedTrackMarkItChangedOnceWithTheFirstMainCueMoveExcepted)
{
    const QString path = writeAudio("Music/a.wav", 88200);
    const auto track = addTrack(path);
    track->_isPacked.setValue(true);
    const auto trackData = makeTrackData(track, path);
    const auto marked = [&] {
        return !track->_hasPerformanceDataOfPackedTrackChanged.isNull()
            && track->_hasPerformanceDataOfPackedTrackChanged.getValue();
    };

    // The first main cue move after construction is the deck placing it.
    trackData->cueData()->setMainCuePositionFromDeck(1000.0, 0);
    pumpFor(std::chrono::milliseconds(50));
    EXPECT_FALSE(marked());
    trackData->cueData()->setMainCuePositionFromDeck(2000.0, 0);
    EXPECT_TRUE(marked());
    // Stored through the library save, and answered.
    ASSERT_TRUE(pumpUntil([&] { return storedInteger(*track, 8) == QStringLiteral("1"); }));
    ASSERT_TRUE(pumpUntil([&] { return trackData->pendingLibrarianResponses() == 0; }));
}

TEST_F(SavingTest, TheFirstLoopEditAfterConstructionMarksAPackedTrack)
{
    const QString path = writeAudio("Music/a.wav", 88200);
    const auto track = addTrack(path);
    track->_isPacked.setValue(true);
    const auto trackData = makeTrackData(track, path);
    trackData->loopData()->setLoopRegion(2, 10.0, 20.0, true);
    EXPECT_TRUE(track->_hasPerformanceDataOfPackedTrackChanged.getValue());
    ASSERT_TRUE(pumpUntil([&] { return trackData->pendingLibrarianResponses() == 0; }));
}

TEST_F(SavingTest, ATrackThatIsNotPackedIsNeverMarked)
{
    const QString path = writeAudio("Music/a.wav", 88200);
    const auto track = addTrack(path);
    const auto trackData = makeTrackData(track, path);
    trackData->cueData()->setQuickCuePosition(1, 10.0);
    trackData->setBeatGrid(BeatGrid::createDummyBeatGrid(), false);
    EXPECT_TRUE(track->_hasPerformanceDataOfPackedTrackChanged.isNull());
    EXPECT_EQ(trackData->pendingLibrarianResponses(), 0);
}

TEST_F(SavingTest, ANewGridIsAnnouncedAndStoredWithTheNextSave)
{
    const QString path = writeAudio("Music/a.wav", 88200);
    const auto track = addTrack(path);
    const auto trackData = makeTrackData(track, path);
    int announced = 0;
    QObject::connect(trackData.get(), &ITrackData::beatDataChanged, [&] { ++announced; });
    trackData->setBeatGrid(ulvo::refptr<BeatGrid>(new BeatGrid(44100.0, 88200.0, 0.0, 125.0, true)), true);
    EXPECT_EQ(announced, 1);
    EXPECT_TRUE(storedBlob(*track, PerformanceDataColumn::BeatData).isEmpty());
    ASSERT_TRUE(trackData->updatePerformanceData());
    EXPECT_DOUBLE_EQ(BeatGrid(storedBlob(*track, PerformanceDataColumn::BeatData)).getMeanTempoInBpm(), 125.0);

    // An invalid grid leaves the stored one alone.
    trackData->setBeatGrid(BeatGrid::createDummyBeatGrid(), true);
    ASSERT_TRUE(trackData->updatePerformanceData());
    EXPECT_DOUBLE_EQ(BeatGrid(storedBlob(*track, PerformanceDataColumn::BeatData)).getMeanTempoInBpm(), 125.0);
}

TEST_F(SavingTest, RemovingCuesAndLoopsStoresTheEmptyState)
{
    const QString path = writeAudio("Music/a.wav", 88200);
    const auto track = addTrack(path);
    const auto trackData = makeTrackData(track, path);
    trackData->cueData()->setQuickCuePosition(4, 500.0);
    trackData->loopData()->setLoopRegion(4, 10.0, 20.0, true);
    ASSERT_TRUE(trackData->updatePerformanceData());
    trackData->removeCuesAndLoops();
    ASSERT_TRUE(pumpUntil([&] { return !storedCues(*track)->exists(4) && !storedLoops(*track)->isFilled(4); }));
}

// A column another program stores after the window read the track's record,
// and the window's own edit that follows (a cue, or a loop where the other
// program wrote the cues).
struct StoredElsewhereCase {
    const char* column;
    const char* value; // as SQL writes it, and as quote() reads it back
    bool windowEditsALoop;
    const char* kept = nullptr; // what the column holds after the window's save, when not `value`
};

TEST_F(SavingTest, TheWindowsSaveKeepsWhatAnotherProgramStoredSinceItReadTheRecord)
{
    const StoredElsewhereCase cases[] = {
        { "beatData", "X'0B0E0A07'", false },
        { "quickCues", "X'C0E5'", true },
        { "loops", "X'100F'", false },
        { "trackData", "X'7D'", false },
        { "overviewWaveFormData", "X'0F0F'", false },
        { "highResolutionWaveFormData", "X'A1A2A3'", false },
        { "isAnalyzed", "1", false },
        { "isRendered", "1", false },
        // The window's positions are never shifted: its stored cues or loops
        // take the cleared foreign flag with them.
        { "hasRekordboxValues", "1", false, "0" },
        { "hasTraktorValues", "1", true, "0" },
    };
    for (const StoredElsewhereCase& c : cases) {
        SCOPED_TRACE(c.column);
        const QString path = writeAudio(QStringLiteral("Music/%1.wav").arg(QLatin1String(c.column)), 88200);
        const auto track = addTrack(path);
        storePerformanceData(*track, [](librarian::PerformanceData&) {});
        const auto trackData = makeTrackData(track, path);
        ASSERT_EQ(sqliteWaiting(performanceDatabaseFile(*track),
                      QStringLiteral("UPDATE PerformanceData SET %1 = %2 WHERE id = %3; SELECT changes();")
                          .arg(QLatin1String(c.column), QLatin1String(c.value))
                          .arg(track->_id.getValue())),
            QStringLiteral("1"));

        if (c.windowEditsALoop) {
            trackData->loopData()->setLoopRegion(1, 1000.0, 5000.0, true);
            ASSERT_TRUE(pumpUntil([&] { return storedLoops(*track)->isFilled(1); }));
        } else {
            trackData->cueData()->setQuickCuePosition(3, 44100.0);
            ASSERT_TRUE(pumpUntil([&] { return storedCues(*track)->exists(3); }));
        }
        EXPECT_EQ(storedColumn(*track, c.column), QLatin1String(c.kept ? c.kept : c.value));
        ASSERT_TRUE(pumpUntil([this] { return allJobsDone(); }));
    }
}

// A column a library job stores into the shared record while the track data
// holds it, unaware (the modified-tracks sync, packing, an import again): a
// blob's bytes, or a flag set.
struct StoredByAJobCase {
    const char* column;
    librarian::ValueNullable<librarian::Bytes> librarian::PerformanceData::*blob;
    librarian::Bytes bytes;
    librarian::Value<bool> librarian::PerformanceData::*flag;
    const char* value; // as quote() reads it back
};

TEST_F(SavingTest, TheRefreshKeepsWhatAJobStoredSinceTheRecordWasReadAndStoresTheDjsEdits)
{
    using R = librarian::PerformanceData;
    const StoredByAJobCase cases[] = {
        { "quickCues", &R::_quickCues, { 0xC0, 0xE5 }, nullptr, "X'C0E5'" },
        { "loops", &R::_loops, { 0x10, 0x0F }, nullptr, "X'100F'" },
        { "beatData", &R::_beatData, { 0x0B, 0x0E }, nullptr, "X'0B0E'" },
        { "trackData", &R::_trackData, { 0x7D }, nullptr, "X'7D'" },
        { "overviewWaveFormData", &R::_overviewWaveFormData, { 0x0F, 0x0F }, nullptr, "X'0F0F'" },
        { "highResolutionWaveFormData", &R::_highResolutionWaveFormData, { 0xA1, 0xA2 }, nullptr, "X'A1A2'" },
        { "isAnalyzed", nullptr, {}, &R::_isAnalyzed, "1" },
        { "isRendered", nullptr, {}, &R::_isRendered, "1" },
    };
    for (const StoredByAJobCase& c : cases) {
        SCOPED_TRACE(c.column);
        const QString path = writeAudio(QStringLiteral("Music/%1.wav").arg(QLatin1String(c.column)), 88200);
        const auto track = addTrack(path);
        // The deck holds a grid of its own.
        storePerformanceData(
            *track, [](librarian::PerformanceData& record) { record._beatData.setValue(gridColumn(120.0)); });
        const auto trackData = makeTrackData(track, path);
        ASSERT_DOUBLE_EQ(trackData->beatGrid()->getMeanTempoInBpm(), 120.0);
        storePerformanceData(*track, [&c](R& record) {
            if (c.blob)
                (record.*c.blob).setValue(c.bytes);
            else
                (record.*c.flag).setValue(true);
        });

        // What the factory does for every loaded track at shut-down.
        ASSERT_TRUE(trackData->updatePerformanceData());
        EXPECT_EQ(storedColumn(*track, c.column).toStdString(), c.value);

        // The DJ's edit that follows is stored, and only it.
        trackData->cueData()->setQuickCuePosition(3, 44100.0);
        ASSERT_TRUE(trackData->updatePerformanceData());
        EXPECT_DOUBLE_EQ(storedCues(*track)->quickCuePosition(3), 44100.0);
        if (c.column != std::string("quickCues")) {
            EXPECT_EQ(storedColumn(*track, c.column).toStdString(), c.value);
        }
        ASSERT_TRUE(pumpUntil([this] { return allJobsDone(); }));
    }
}

// A job stores a grid, cues, loops and an analysis summary into the record a
// deck holds and announces it, or another process (the sqlite3 program)
// writes them into the library file and its change is announced as a peer's
// broadcast is: the deck shows them, but the part the DJ changed and has not
// stored yet, which keeps the DJ's edit until the deck's refresh stores it
// over the other writer's.
enum class UnsavedEdit { None, Grid, Cues, Loops };
enum class Writer { AJob, AnotherProcess };

TEST_F(SavingTest, ADeckShowsWhatAnotherWriterStoredButThePartTheDjChangedAndHasNotStored)
{
    CueData storedCueData(8);
    storedCueData.setQuickCuePosition(5, 22050.0);
    LoopData storedLoopData(8);
    storedLoopData.setLoopRegion(2, 1000.0, 5000.0, true);
    const librarian::Bytes grid = gridColumn(128.0);
    const librarian::Bytes cues
        = bytesOf(PerformanceDataColumns::wrap(PerformanceDataColumn::QuickCues, storedCueData.serialize()));
    const librarian::Bytes loops = storedLoopData.serialize();
    const librarian::Bytes summary = bytesOf(PerformanceDataColumns::wrap(
        PerformanceDataColumn::TrackData, TrackDataChunk(44100.0, 88200, 0.5f, 7).serialize()));
    const auto hex = [](const librarian::Bytes& bytes) {
        return QStringLiteral("X'%1'").arg(QString::fromLatin1(
            QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size())).toHex()));
    };
    int round = 0;
    for (const Writer writer : { Writer::AJob, Writer::AnotherProcess })
        for (const UnsavedEdit edit : { UnsavedEdit::None, UnsavedEdit::Grid, UnsavedEdit::Cues, UnsavedEdit::Loops }) {
            SCOPED_TRACE(static_cast<int>(writer) * 10 + static_cast<int>(edit));
            const QString path = writeAudio(QStringLiteral("Music/%1.wav").arg(++round), 88200);
            const auto track = addTrack(path);
            storePerformanceData(
                *track, [](librarian::PerformanceData& record) { record._beatData.setValue(gridColumn(120.0)); });
            const auto trackData = makeTrackData(track, path);
            ASSERT_DOUBLE_EQ(trackData->beatGrid()->getMeanTempoInBpm(), 120.0);
            // Edits saved only by the refresh: no save of their own shortly after.
            if (edit == UnsavedEdit::Grid)
                trackData->setBeatGrid(ulvo::refptr<BeatGrid>(new BeatGrid(44100.0, 88200.0, 0.0, 100.0, true)), false);
            if (edit == UnsavedEdit::Cues) {
                const bool blocked = trackData->cueData()->blockSignals(true);
                trackData->cueData()->setQuickCuePosition(1, 11025.0);
                trackData->cueData()->blockSignals(blocked);
            }
            if (edit == UnsavedEdit::Loops) {
                const bool blocked = trackData->loopData()->blockSignals(true);
                trackData->loopData()->setLoopRegion(4, 10.0, 20.0, true);
                trackData->loopData()->blockSignals(blocked);
            }

            if (writer == Writer::AJob) {
                storePerformanceData(*track, [&](librarian::PerformanceData& record) {
                    record._beatData.setValue(grid);
                    record._quickCues.setValue(cues);
                    record._loops.setValue(loops);
                    record._trackData.setValue(summary);
                    record._isAnalyzed.setValue(true);
                });
                librarian->notifyPerformanceDataChangeObservers(track->getUniversalId(), false);
            } else {
                ASSERT_EQ(sqliteWaiting(performanceDatabaseFile(*track),
                              QStringLiteral("UPDATE PerformanceData SET beatData = %1, quickCues = %2, loops = %3, "
                                             "trackData = %4, isAnalyzed = 1 WHERE id = %5; SELECT changes();")
                                  .arg(hex(grid), hex(cues), hex(loops), hex(summary))
                                  .arg(track->_id.getValue())),
                    QStringLiteral("1"));
                librarian->notifyPerformanceDataChangeObservers(track->getUniversalId(), true);
            }

            ASSERT_TRUE(pumpUntil([&] { return trackData->detectedKey() == 7; }));
            EXPECT_TRUE(trackData->isAnalyzed());
            EXPECT_DOUBLE_EQ(trackData->beatGrid()->getMeanTempoInBpm(), edit == UnsavedEdit::Grid ? 100.0 : 128.0);
            EXPECT_EQ(trackData->cueData()->exists(5), edit != UnsavedEdit::Cues);
            EXPECT_EQ(trackData->cueData()->exists(1), edit == UnsavedEdit::Cues);
            EXPECT_EQ(trackData->loopData()->isFilled(2), edit != UnsavedEdit::Loops);
            EXPECT_EQ(trackData->loopData()->isFilled(4), edit == UnsavedEdit::Loops);

            // The refresh stores the DJ's edit, and leaves the other writer's parts.
            ASSERT_TRUE(trackData->updatePerformanceData());
            EXPECT_DOUBLE_EQ(BeatGrid(storedBlob(*track, PerformanceDataColumn::BeatData)).getMeanTempoInBpm(),
                edit == UnsavedEdit::Grid ? 100.0 : 128.0);
            EXPECT_EQ(storedCues(*track)->exists(1), edit == UnsavedEdit::Cues);
            EXPECT_EQ(storedCues(*track)->exists(5), edit != UnsavedEdit::Cues);
            EXPECT_EQ(storedLoops(*track)->isFilled(4), edit == UnsavedEdit::Loops);
            EXPECT_EQ(storedLoops(*track)->isFilled(2), edit != UnsavedEdit::Loops);
            EXPECT_EQ(trackData->pendingLibrarianResponses(), 0);
            ASSERT_TRUE(pumpUntil([this] { return allJobsDone(); }));
        }
}

// Refused as the record is inserted, or as its row is updated.
TEST_F(SavingTest, ARefusedRefreshKeepsTheDjsEditForTheNextOne)
{
    for (const bool stored : { false, true }) {
        SCOPED_TRACE(stored ? "row stored" : "no row yet");
        const QString path
            = writeAudio(stored ? QStringLiteral("Music/stored.wav") : QStringLiteral("Music/new.wav"), 88200);
        const auto track = addTrack(path);
        if (stored)
            storePerformanceData(*track, [](librarian::PerformanceData&) {});
        const auto trackData = makeTrackData(track, path);
        // No save of its own shortly after: only the refreshes store it.
        const bool blocked = trackData->cueData()->blockSignals(true);
        trackData->cueData()->setQuickCuePosition(3, 44100.0);
        trackData->cueData()->blockSignals(blocked);

        const QString file = performanceDatabaseFile(*track);
        const QString refuse = QStringLiteral(
            "CREATE TRIGGER refuse_%1 BEFORE %1 ON PerformanceData BEGIN SELECT RAISE(ABORT, 'refused'); END;");
        sqliteWaiting(file, refuse.arg(QLatin1String("INSERT")) + refuse.arg(QLatin1String("UPDATE")));
        EXPECT_FALSE(trackData->updatePerformanceData());
        EXPECT_FALSE(storedCues(*track)->exists(3));
        sqliteWaiting(file, QStringLiteral("DROP TRIGGER refuse_INSERT; DROP TRIGGER refuse_UPDATE;"));
        ASSERT_TRUE(trackData->updatePerformanceData());
        EXPECT_DOUBLE_EQ(storedCues(*track)->quickCuePosition(3), 44100.0);
    }
}

// The library refuses the save that follows a cue edit: the DJ is told the
// edit is not stored, and the deck's next save stores it.
TEST_F(SavingTest, ARefusedSaveOfAnEditTellsTheDjAndTheNextSaveStoresIt)
{
    const QString path = writeAudio("Music/a.wav", 88200);
    const auto track = addTrack(path);
    storePerformanceData(*track, [](librarian::PerformanceData&) {});
    const auto trackData = makeTrackData(track, path);
    const QString file = performanceDatabaseFile(*track);
    sqliteWaiting(file,
        QStringLiteral("CREATE TRIGGER refuse_UPDATE BEFORE UPDATE ON PerformanceData "
                       "BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
    trackData->cueData()->setQuickCuePosition(3, 44100.0);
    ASSERT_TRUE(pumpUntil([this] { return !m_jobs->jobError().isEmpty() && allJobsDone(); }));
    const QString error = QString::fromUtf8(m_jobs->jobError());
    EXPECT_TRUE(error.contains(QStringLiteral("Saving track data"))) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("were not stored"))) << error.toStdString();
    EXPECT_TRUE(error.contains(QFileInfo(path).fileName())) << error.toStdString();
    EXPECT_FALSE(storedCues(*track)->exists(3));

    sqliteWaiting(file, QStringLiteral("DROP TRIGGER refuse_UPDATE;"));
    ASSERT_TRUE(trackData->updatePerformanceData());
    EXPECT_DOUBLE_EQ(storedCues(*track)->quickCuePosition(3), 44100.0);
}

struct TagTempoCase {
    int tagTempo; // 0: none in the tags
    double analysed;
    double expected;
};

TEST_F(SavingTest, TheAnalysedGridIsFittedToTheTagTempo)
{
    const QString path = writeAudio("Music/a.wav", 88200);
    const auto track = addTrack(path);
    const auto trackData = makeTrackData(track, path);
    const TagTempoCase cases[] = {
        { 128, 64.2, 128.4 },
        { 128, 100.0, 128.0 },
        { 260, 100.0, 100.0 },
        { 0, 100.0, 100.0 },
    };
    for (const TagTempoCase& c : cases) {
        SCOPED_TRACE(c.tagTempo);
        if (c.tagTempo > 0)
            track->_bpm.setValue(c.tagTempo);
        else
            track->_bpm.setNull();
        const ulvo::refptr<BeatGrid> analysed(new BeatGrid(44100.0, 88200.0, 0.0, c.analysed, true));
        trackData->setBeatGrid(analysed, true);
        trackData->verifyAnalyzedBpm();
        EXPECT_NEAR(trackData->beatGrid()->getMeanTempoInBpm(), c.expected, 1e-9);
        // The grid a deck may hold is never changed in place.
        EXPECT_DOUBLE_EQ(analysed->getMeanTempoInBpm(), c.analysed);
    }
}

TEST_F(SavingTest, WaveformsAreStoredOnAnOrdinaryVolumeWhateverTheDatabaseSize)
{
    const QString path = writeAudio("Music/a.wav", 88200);
    const auto track = addTrack(path);
    const auto trackData = makeTrackData(track, path);
    const QString database = performanceDatabaseFile(*track);
    EXPECT_TRUE(trackData->isDiskSpaceForWaveformDataAvailable());
    EXPECT_NE(controller->fileSystemType(database), LibrarianController::kFileSystemTypeFileSizeLimited);

    // Past 4,000,000,000 bytes only a volume of 4 GiB files stops the
    // waveforms (the file grows sparse: nothing is written).
    QFile file(database);
    const qint64 size = file.size();
    ASSERT_TRUE(file.resize(4100000000LL));
    EXPECT_TRUE(trackData->isDiskSpaceForWaveformDataAvailable());
    ASSERT_TRUE(file.resize(size));
}

} // namespace
