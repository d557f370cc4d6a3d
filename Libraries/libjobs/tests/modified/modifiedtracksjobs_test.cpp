// Finding the packed copies edited on a drive and writing their edits back
// to the source tracks.

#include "modifiedfixture.h"

#include "libjobs/modified/checkformodifiedtracksjob.h"
#include "libjobs/modified/syncmodifiedtracksjob.h"

#include "audiofiles.h"

#include "trackdata/beatgrid/beatgrid.h"
#include "trackdata/cues/cuedata.h"
#include "trackdata/loudness/trackdatachunk.h"
#include "trackdata/perfdata/performancedatacolumns.h"
#include "trackdata/readers/fileformats.h"

#include "library/librarycontrol/librariancontroller.h"
#include "library/librarytrack/librariantrackdata.h"
#include "library/librarytrack/librariantrackdatafactory.h"

#include "testsupport/logcapture.h"
#include "testsupport/pumpuntil.h"
#include "testsupport/sqlitecli.h"

#include <gtest/gtest.h>

namespace
{

using Status = ThreadWeaver::JobInterface::Status;
using libjobstest::Packed;

// What an analysis record and its row hold: a grid of `tempo` with the
// analysed mark and the row's analysed tempo (none for 0), a summary of
// `key`, an overview waveform with the rendered mark, cues, loops (each none
// where empty) and the mark of cues imported from Traktor.
struct Held {
    double tempo;
    int key;
    QByteArray overview;
    QByteArray cues;
    QByteArray loops;
    bool traktorCues;
};

std::string quoted(const QByteArray& blob)
{
    return blob.isEmpty() ? std::string("NULL") : "X'" + blob.toHex().toUpper().toStdString() + "'";
}

// Held as the checks below read it back from a library.
std::string shown(const Held& held)
{
    const bool analysed = held.tempo > 0.0;
    return "grid " + (analysed ? std::to_string(held.tempo) : std::string("none")) + " key " + std::to_string(held.key)
        + " " + quoted(held.overview) + " " + quoted(held.cues) + " " + quoted(held.loops) + " "
        + (analysed ? "1" : "0") + " " + (held.overview.isEmpty() ? "0" : "1") + " " + (held.traktorCues ? "1" : "0")
        + " row " + (analysed ? std::to_string(held.tempo) : std::string("none"));
}

class ModifiedTracksJobsTest : public libjobstest::ModifiedTracksTest
{
protected:
    QSharedPointer<CheckForModifiedTracksJob> check(const std::shared_ptr<librarian::Device>& target)
    {
        const auto job = QSharedPointer<CheckForModifiedTracksJob>::create(target, librarian, controller);
        job->setProgressInterface(&sink);
        job->setResourceLockInterface(&drives);
        runAll({ job });
        return job;
    }

    QSharedPointer<SyncModifiedTracksJob> sync(
        const std::set<long long>& ids, ulvoWeaver::ProgressInterface* progress = nullptr)
    {
        const auto job = QSharedPointer<SyncModifiedTracksJob>::create(controller, librarian, device, ids);
        job->setProgressInterface(progress ? progress : &sink);
        runAll({ job });
        return job;
    }

    // A grid of `tempo` (and the cues) in the track's analysis record.
    void storeAnalysis(const librarian::Track& track, double tempo, const CueData* cues = nullptr)
    {
        const auto record = librarian->getOrCreatePerformanceDataByUniversalId(track.getUniversalId());
        const auto library = track.getDatabase().lock();
        ASSERT_TRUE(record && library);
        const QByteArray grid = PerformanceDataColumns::wrap(
            PerformanceDataColumn::BeatData, BeatGrid(44100.0, 88200.0, 0.0, tempo, true).serialize());
        record->_beatData.setValue(librarian::Bytes(grid.begin(), grid.end()));
        if (cues) {
            const QByteArray blob = PerformanceDataColumns::wrap(PerformanceDataColumn::QuickCues, cues->serialize());
            record->_quickCues.setValue(librarian::Bytes(blob.begin(), blob.end()));
        }
        ASSERT_EQ(record->save(*library->getDatabaseConnectionPerformanceData()), librarian::Ok);
    }

    // The summary of an analysis that found `key` in the track's record, and
    // the key in its row unless `rowKey` is none; a copy gets the
    // performance-data mark alone, as an analysis or a cue edit on the drive
    // leaves it.
    void storeKeys(librarian::Track& track, int summaryKey, int rowKey, bool copy)
    {
        const auto record = librarian->getOrCreatePerformanceDataByUniversalId(track.getUniversalId());
        const auto library = track.getDatabase().lock();
        ASSERT_TRUE(record && library);
        if (summaryKey != TrackDataChunk::kNoKey) {
            const QByteArray summary = PerformanceDataColumns::wrap(
                PerformanceDataColumn::TrackData, TrackDataChunk(44100.0, 88200, 0.5f, summaryKey).serialize());
            record->_trackData.setValue(librarian::Bytes(summary.begin(), summary.end()));
            ASSERT_EQ(record->save(*library->getDatabaseConnectionPerformanceData()), librarian::Ok);
        }
        if (rowKey != TrackDataChunk::kNoKey)
            track._key.setValue(rowKey);
        if (copy)
            track._hasPerformanceDataOfPackedTrackChanged.setValue(true);
        ASSERT_EQ(track.saveChangedColumns(true), librarian::Ok);
    }

    int storedSummaryKey(const librarian::Track& source) const
    {
        const QByteArray blob = storedColumn(source, "trackData", PerformanceDataColumn::TrackData);
        return blob.isEmpty() ? TrackDataChunk::kNoKey : TrackDataChunk(blob).detectedKey();
    }

    // Stores `held` into the track's analysis record (its columns were stored
    // empty) and row; a copy gets the performance-data mark, and the metadata
    // mark with `tagsEdited`, as the drive leaves them.
    void storeHeld(librarian::Track& track, const Held& held, bool copy, bool tagsEdited)
    {
        const auto record = librarian->getOrCreatePerformanceDataByUniversalId(track.getUniversalId());
        const auto library = track.getDatabase().lock();
        ASSERT_TRUE(record && library);
        const auto put = [](librarian::ValueNullable<librarian::Bytes>& column, const QByteArray& blob) {
            if (!blob.isEmpty())
                column.setValue(librarian::Bytes(blob.begin(), blob.end()));
        };
        if (held.tempo > 0.0) {
            put(record->_beatData,
                PerformanceDataColumns::wrap(
                    PerformanceDataColumn::BeatData, BeatGrid(44100.0, 88200.0, 0.0, held.tempo, true).serialize()));
            record->_isAnalyzed.setValue(true);
            track._bpmAnalyzed.setValue(held.tempo);
        }
        if (held.key != TrackDataChunk::kNoKey)
            put(record->_trackData,
                PerformanceDataColumns::wrap(
                    PerformanceDataColumn::TrackData, TrackDataChunk(44100.0, 88200, 0.5f, held.key).serialize()));
        put(record->_overviewWaveFormData, held.overview);
        record->_isRendered.setValue(!held.overview.isEmpty());
        put(record->_quickCues, held.cues);
        put(record->_loops, held.loops);
        record->_hasTraktorValues.setValue(held.traktorCues);
        ASSERT_EQ(record->save(*library->getDatabaseConnectionPerformanceData()), librarian::Ok);
        if (copy) {
            track._hasPerformanceDataOfPackedTrackChanged.setValue(true);
            if (tagsEdited) {
                track._title.setValue("Edited on the drive");
                track._hasMetaDataOfPackedTrackChanged.setValue(true);
            }
        }
        ASSERT_EQ(track.saveChangedColumns(true), librarian::Ok);
    }

    // What the computer's library holds for the source, as shown() gives it.
    std::string storedHeld(const librarian::Track& source) const
    {
        const std::string id = std::to_string(source._id.getValue());
        const QByteArray grid = storedColumn(source, "beatData", PerformanceDataColumn::BeatData);
        const std::string rest = refreshfixtures::query(computerFile("p.db"),
            "SELECT quote(overviewWaveFormData) || ' ' || quote(quickCues) || ' ' || quote(loops) || ' ' || isAnalyzed "
            "|| ' ' || isRendered || ' ' || hasTraktorValues FROM PerformanceData WHERE id = "
                + id);
        const std::string row = testsupport::sqliteWaiting(QString::fromStdString(computerFile("m.db")),
            QStringLiteral("SELECT IFNULL(bpmAnalyzed, 'none') FROM Track WHERE id = %1").arg(source._id.getValue()))
                                    .toStdString();
        return "grid " + (grid.isEmpty() ? std::string("none") : std::to_string(BeatGrid(grid).getMeanTempoInBpm()))
            + " key " + std::to_string(storedSummaryKey(source)) + " " + rest + " row "
            + (row == "none" ? row : std::to_string(std::stod(row)));
    }

    // Decks holding the sources, whose grids are of 120 BPM and their
    // copies' of 128 (with `copyCues`); the copies' ids go into `ids`.
    std::vector<ulvo::refptr<ITrackData>> decksHoldingSources(
        const std::vector<Packed>& packed, const CueData* copyCues, std::set<long long>& ids)
    {
        factory = new LibrarianTrackDataFactory(
            librarian, std::make_shared<ulvoFileFormats>(), 0, { 78.0, 155.0 }, LibrarianTrackDataEnums::NoHistory);
        controller->setTrackDataFactory(factory);
        std::vector<ulvo::refptr<ITrackData>> decks;
        for (const Packed& one : packed) {
            storeAnalysis(*one.source, 120.0);
            storeAnalysis(*one.copy, 128.0, copyCues);
            ids.insert(one.copy->getUniversalId());
            const QString path = QString::fromStdString(one.source->getAbsoluteFilePath());
            QDir().mkpath(QFileInfo(path).absolutePath());
            EXPECT_TRUE(libjobstest::makeAudioFile(path, {}));
            decks.push_back(factory->getTrackData(path));
            EXPECT_TRUE(decks.back() && decks.back()->beatGrid()->getMeanTempoInBpm() == 120.0);
        }
        return decks;
    }

    // A column stored for the track in the computer's library, unwrapped.
    QByteArray storedColumn(const librarian::Track& source, const char* column, PerformanceDataColumn kind) const
    {
        return PerformanceDataColumns::unwrap(kind,
            QByteArray::fromHex(QByteArray::fromStdString(refreshfixtures::query(computerFile("p.db"),
                std::string("SELECT hex(") + column
                    + ") FROM PerformanceData WHERE id = " + std::to_string(source._id.getValue())))));
    }

    const ulvo::refptr<LibrarianController> controller { new LibrarianController(librarian) };
    ulvo::refptr<LibrarianTrackDataFactory> factory;
    libjobstest::RecordingSink sink;
    libjobstest::DriveRecorder drives;
};

TEST_F(ModifiedTracksJobsTest, ChecksFindEditedCopiesWhoseSourceIsAtHand)
{
    const Packed a = pack("a.mp3");
    const Packed b = pack("b.mp3");
    pack("unedited.mp3", false);
    // A copy from a library that is not open here.
    const auto orphan = stored(file("orphan.mp3"), "Orphan");
    librarian::CopiedTrack row;
    row._trackId.setValue(orphan->_id.getValue());
    row._uuidOfSourceDatabase.setValue("not-mounted");
    row._idOfTrackInSourceDatabase.setValue(1);
    ASSERT_EQ(librarian::Librarian::insertCopiedTrack(*database->getDatabaseConnectionMetaData(), row), librarian::Ok);
    edit(*orphan, "Edited");
    // An edited track that is no copy.
    edit(*stored(file("own.mp3"), "Own"), "Edited");

    const auto job = check(device);
    EXPECT_EQ(job->status(), Status::Status_Success);
    EXPECT_EQ(job->getModifiedTracks(), (std::set<long long> { a.copy->getUniversalId(), b.copy->getUniversalId() }));
    EXPECT_EQ(sink.messages(), QStringList { "Checking Drive" });
    const QString root = QString::fromStdString(drive());
    EXPECT_EQ(drives.calls(), QStringList({ "use " + root, "done " + root }));
}

TEST_F(ModifiedTracksJobsTest, WithoutTheControllerTheDriveIsNamedByItsPath)
{
    const auto job = QSharedPointer<CheckForModifiedTracksJob>::create(device, librarian, nullptr);
    EXPECT_EQ(job->getDeviceName(), QString::fromStdString(drive()));
}

TEST_F(ModifiedTracksJobsTest, ADriveWithoutALibraryHasNoModifiedTracks)
{
    const auto bare = std::make_shared<librarian::Device>(m_roots.path().toStdString() + "/Bare", false);
    const auto job = check(bare);
    EXPECT_EQ(job->status(), Status::Status_Success);
    EXPECT_TRUE(job->getModifiedTracks().empty());
}

// The drive's library stays open while another program drops the table of
// the packed-copy marks: the check cannot read which copies were edited and
// fails, never finding none.
TEST_F(ModifiedTracksJobsTest, ACheckThatCannotReadTheMarksFails)
{
    const Packed a = pack("a.mp3");
    ASSERT_EQ(check(device)->getModifiedTracks(), std::set<long long> { a.copy->getUniversalId() });
    testsupport::sqliteWaiting(QString::fromStdString(driveFile("m.db")), "DROP TABLE MetaDataInteger");

    const auto job = check(device);
    EXPECT_EQ(job->status(), Status::Status_Failed);
    EXPECT_TRUE(job->getModifiedTracks().empty());
    EXPECT_TRUE(job->error().contains("could not be read")) << job->error().constData();
}

TEST_F(ModifiedTracksJobsTest, AnAbortedCheckEndsAborted)
{
    pack("a.mp3");
    const auto job = QSharedPointer<CheckForModifiedTracksJob>::create(device, librarian, controller);
    job->requestAbort();
    runAll({ job });
    EXPECT_EQ(job->status(), Status::Status_Aborted);
}

TEST_F(ModifiedTracksJobsTest, SyncWritesTheEditsBackAndClearsBothMarks)
{
    const std::vector<Packed> packed { pack("a.mp3"), pack("b.mp3"), pack("c.mp3") };
    std::set<long long> ids;
    for (const Packed& one : packed)
        ids.insert(one.copy->getUniversalId());

    const auto job = sync(ids);
    EXPECT_EQ(job->status(), Status::Status_Success);
    EXPECT_EQ(job->priority(), 10);
    EXPECT_EQ(sink.messages(), QStringList({ "2 remaining", "1 remaining", "0 remaining" }));
    ASSERT_FALSE(sink.progress().empty());
    EXPECT_EQ(sink.progress().back(), 1.0f);
    for (const Packed& one : packed) {
        EXPECT_EQ(sourceTitle(*one.source), one.copy->_title.getValue());
        EXPECT_EQ(sourceCues(*one.source), "010203");
        EXPECT_EQ(marks(*one.copy), "0 0");
    }
    // The check finds nothing left to bring back.
    EXPECT_TRUE(check(device)->getModifiedTracks().empty());
}

// The window holds the sources, their analysis records and the copies, read
// before another program stored a rating in both libraries and a beat grid in
// the computer's: the sync stores what the drive changed and the marks, and
// what the other program stored stays on both sides.
TEST_F(ModifiedTracksJobsTest, SyncKeepsWhatAnotherProgramStoredSinceTheTracksWereRead)
{
    const std::vector<Packed> packed { pack("a.mp3"), pack("b.mp3") };
    std::set<long long> ids;
    std::vector<std::shared_ptr<librarian::Track>> shown;
    std::vector<std::shared_ptr<librarian::PerformanceData>> shownRecords;
    for (const Packed& one : packed) {
        ids.insert(one.copy->getUniversalId());
        shown.push_back(librarian->getTrackByUniversalId(one.source->getUniversalId()));
        shown.push_back(librarian->getTrackByUniversalId(one.copy->getUniversalId()));
        shownRecords.push_back(librarian->getOrCreatePerformanceDataByUniversalId(one.source->getUniversalId()));
        ASSERT_TRUE(shown.back() && shownRecords.back());
    }
    const QString rated = QStringLiteral("INSERT OR REPLACE INTO MetaDataInteger (id, type, value) "
                                         "SELECT id, 5, 80 FROM Track;");
    testsupport::sqliteWaiting(QString::fromStdString(computerFile("m.db")), rated);
    testsupport::sqliteWaiting(QString::fromStdString(driveFile("m.db")), rated);
    testsupport::sqliteWaiting(
        QString::fromStdString(computerFile("p.db")), QStringLiteral("UPDATE PerformanceData SET beatData = x'0708';"));

    EXPECT_EQ(sync(ids)->status(), Status::Status_Success);
    const auto ratings = [](const std::string& metaData) {
        return refreshfixtures::queryAll(metaData, "SELECT value FROM MetaDataInteger WHERE type = 5");
    };
    EXPECT_EQ(ratings(computerFile("m.db")), "80,80");
    EXPECT_EQ(ratings(driveFile("m.db")), "80,80");
    EXPECT_EQ(
        refreshfixtures::queryAll(computerFile("p.db"), "SELECT hex(beatData) FROM PerformanceData"), "0708,0708");
    for (const Packed& one : packed) {
        EXPECT_EQ(sourceTitle(*one.source), one.copy->_title.getValue());
        EXPECT_EQ(sourceCues(*one.source), "010203");
        EXPECT_EQ(marks(*one.copy), "0 0");
    }
}

TEST_F(ModifiedTracksJobsTest, AFailedSourceSaveKeepsTheMarks)
{
    const Packed a = pack("a.mp3");
    // The source's record as the window shares it.
    const auto shown = librarian->getOrCreatePerformanceDataByUniversalId(a.source->getUniversalId());
    ASSERT_TRUE(shown);
    const librarian::Bytes shownCues = shown->_quickCues.getValue();
    // The computer's library refuses every write from now on.
    for (const auto& [file, table] :
        { std::pair { "m.db", "MetaData" }, { "m.db", "Track" }, { "p.db", "PerformanceData" } }) {
        QString sql;
        for (const char* action : { "INSERT", "UPDATE", "DELETE" })
            sql += QStringLiteral(
                "CREATE TRIGGER refuse_%1_%2 BEFORE %1 ON %2 BEGIN SELECT RAISE(ABORT, 'refused'); END;")
                       .arg(QLatin1String(action), QLatin1String(table));
        testsupport::sqliteWaiting(QString::fromStdString(computerFile(file)), sql);
    }
    const testsupport::LogCapture log;
    const auto job = sync({ a.copy->getUniversalId() });
    EXPECT_EQ(job->status(), Status::Status_Failed);
    EXPECT_EQ(job->error(), R"({"message":"1 tracks could not be saved","title":"Saving changed tracks"})");
    EXPECT_EQ(marks(*a.copy), "1 1");
    EXPECT_EQ(sourceTitle(*a.source), "Old title");
    EXPECT_TRUE(shown->_quickCues.getValue() == shownCues) << "the shared record keeps what is stored";
    EXPECT_FALSE(shown->_quickCues.hasChanged());
    EXPECT_TRUE(log.contains("Failed to save track:")) << log.captured().join('\n').toStdString();
    EXPECT_TRUE(log.contains("Failed to save track performance data. Universal track id:"));
}

TEST_F(ModifiedTracksJobsTest, AnAbortedSyncEndsAbortedAndLeavesTheRestMarked)
{
    const std::vector<Packed> packed { pack("a.mp3"), pack("b.mp3"), pack("c.mp3") };
    std::set<long long> ids;
    for (const Packed& one : packed)
        ids.insert(one.copy->getUniversalId());
    libjobstest::AbortingSink aborting(QStringLiteral("2 remaining"));

    EXPECT_EQ(sync(ids, &aborting)->status(), Status::Status_Aborted);
    EXPECT_EQ(aborting.messages(), QStringList { "2 remaining" });
    EXPECT_EQ(marks(*packed[0].copy), "0 0");
    EXPECT_EQ(marks(*packed[1].copy), "1 1");
    EXPECT_EQ(sourceTitle(*packed[1].source), "Old title");
}

TEST_F(ModifiedTracksJobsTest, ADeckTrackFromTheDriveStoresItsCuesBeforeTheyGoBack)
{
    const Packed a = pack("a.wav");
    // A packed copy on a drive whose name begins with this drive's: not on it.
    QDir(m_roots.path()).mkpath(QStringLiteral("Drive2"));
    const std::string other = m_roots.path().toStdString() + "/Drive2/b.wav";
    const Packed b = libjobstest::packTrack(*librarian, computer.file("Music/b.wav").toStdString(), other, true);
    const ulvo::refptr<LibrarianTrackDataFactory> factory(new LibrarianTrackDataFactory(
        librarian, std::make_shared<ulvoFileFormats>(), 0, { 78.0, 155.0 }, LibrarianTrackDataEnums::NoHistory));
    controller->setTrackDataFactory(factory);
    const long long id = a.copy->getUniversalId();
    controller->setLoadedTracksSource([id, otherId = b.copy->getUniversalId()] {
        return std::array<qint64, 4> { -1, id, otherId, -1 };
    });
    std::vector<ulvo::refptr<ITrackData>> decks;
    for (const std::string& path : { file("a.wav"), other }) {
        ASSERT_TRUE(libjobstest::makeAudioFile(QString::fromStdString(path), {}));
        decks.push_back(factory->getTrackData(QString::fromStdString(path)));
        ASSERT_TRUE(decks.back());
        decks.back()->cueData()->setQuickCuePosition(3, 44100.0);
    }

    EXPECT_EQ(sync({ id })->status(), Status::Status_Success);
    const std::string cues = sourceCues(*a.source);
    EXPECT_FALSE(cues.empty());
    EXPECT_NE(cues, "010203") << "the deck's cues replace what the drive held";
    EXPECT_EQ(marks(*a.copy), "0 0");
    EXPECT_EQ(refreshfixtures::query(
                  m_roots.path().toStdString() + "/Drive2" + librarian::Librarian::kLibraryDirectory + "/p.db",
                  "SELECT hex(quickCues) FROM PerformanceData WHERE id = " + std::to_string(b.copy->_id.getValue())),
        "010203");
}

// Decks hold the computer's tracks, read before the sync brought back the
// drive's cues and beat grid: their own refresh at shut-down stores only what
// they changed since (a cue the DJ moved), and what the sync stored stays.
TEST_F(ModifiedTracksJobsTest, DecksHoldingTheSourcesKeepWhatTheSyncStoredButForTheirOwnEdits)
{
    const std::vector<Packed> packed { pack("a.wav"), pack("b.wav") };
    std::set<long long> ids;
    const std::vector<ulvo::refptr<ITrackData>> decks = decksHoldingSources(packed, nullptr, ids);
    ASSERT_EQ(decks.size(), 2u);

    EXPECT_EQ(sync(ids)->status(), Status::Status_Success);
    decks[1]->cueData()->setQuickCuePosition(3, 44100.0);
    ASSERT_TRUE(factory->saveCacheEntries());

    for (const Packed& one : packed)
        EXPECT_DOUBLE_EQ(
            BeatGrid(storedColumn(*one.source, "beatData", PerformanceDataColumn::BeatData)).getMeanTempoInBpm(),
            128.0);
    EXPECT_EQ(sourceCues(*packed[0].source), "010203");
    CueData edited(8);
    edited.deserialize(storedColumn(*packed[1].source, "quickCues", PerformanceDataColumn::QuickCues), 8);
    EXPECT_TRUE(edited.exists(3));
    EXPECT_DOUBLE_EQ(edited.quickCuePosition(3), 44100.0);
}

// Decks hold the computer's tracks when the sync brings back the drive's grid
// and cues: a deck without an edit of its own shows them at once; one whose
// grid the DJ moved and has not stored yet keeps the DJ's grid (its refresh
// stores it) and shows the drive's cues.
TEST_F(ModifiedTracksJobsTest, DecksHoldingTheSourcesShowWhatTheSyncStoredButTheDjsUnsavedEdit)
{
    CueData driveCues(8);
    driveCues.setQuickCuePosition(5, 22050.0);
    const std::vector<Packed> packed { pack("a.wav"), pack("b.wav") };
    std::set<long long> ids;
    const std::vector<ulvo::refptr<ITrackData>> decks = decksHoldingSources(packed, &driveCues, ids);
    ASSERT_EQ(decks.size(), 2u);
    // The DJ's grid edit, stored by the deck's next refresh.
    decks[1]->setBeatGrid(ulvo::refptr<BeatGrid>(new BeatGrid(44100.0, 88200.0, 0.0, 100.0, true)), false);

    EXPECT_EQ(sync(ids)->status(), Status::Status_Success);
    const auto shows = [](const ulvo::refptr<ITrackData>& deck, double tempo) {
        return deck->beatGrid()->getMeanTempoInBpm() == tempo && deck->cueData()->exists(5)
            && deck->cueData()->quickCuePosition(5) == 22050.0;
    };
    ASSERT_TRUE(testsupport::pumpUntil([&] { return shows(decks[0], 128.0) && shows(decks[1], 100.0); }))
        << decks[0]->beatGrid()->getMeanTempoInBpm() << " " << decks[1]->beatGrid()->getMeanTempoInBpm();

    ASSERT_TRUE(factory->saveCacheEntries());
    const auto storedTempo = [&](const librarian::Track& source) {
        return BeatGrid(storedColumn(source, "beatData", PerformanceDataColumn::BeatData)).getMeanTempoInBpm();
    };
    EXPECT_DOUBLE_EQ(storedTempo(*packed[0].source), 128.0);
    EXPECT_DOUBLE_EQ(storedTempo(*packed[1].source), 100.0);
}

// The window analyses an unedited copy on the drive and stores the result:
// its key and tempo go into the copy's row as well as its analysis record,
// and the sync brings both back, so that the computer's track list and decks
// (which read the row) show the key. A rating the computer stored since the
// packing is not the drive's change and stays.
TEST_F(ModifiedTracksJobsTest, AnAnalysisOfACopyBringsItsKeyAndTempoToTheSourcesRow)
{
    const Packed a = pack("a.wav", false);
    const auto shownSource = librarian->getTrackByUniversalId(a.source->getUniversalId());
    ASSERT_TRUE(shownSource);
    shownSource->_rating.setValue(60);
    ASSERT_EQ(shownSource->saveChangedColumns(true), librarian::Ok);

    factory = new LibrarianTrackDataFactory(
        librarian, std::make_shared<ulvoFileFormats>(), 0, { 78.0, 155.0 }, LibrarianTrackDataEnums::NoHistory);
    controller->setTrackDataFactory(factory);
    const QString path = QString::fromStdString(file("a.wav"));
    ASSERT_TRUE(libjobstest::makeAudioFile(path, {}));
    const ulvo::refptr<ITrackData> data = factory->getTrackData(path);
    auto* const analysed = dynamic_cast<LibrarianTrackData*>(data.get());
    ASSERT_TRUE(analysed);
    // What the analyser hands the window, then the window's store.
    constexpr int kKey = 7;
    analysed->onNewBeatDataChunk(BeatGrid(44100.0, 88200.0, 0.0, 128.0, true).serialize());
    analysed->onNewTrackDataChunk(TrackDataChunk(44100.0, 88200, 0.5f, kKey).serialize());
    analysed->setAnalysisState(LibrarianTrackData::Analyzed);
    analysed->saveTrackInfo();
    // Read while the window's saves may hold the file.
    const auto integer = [](const std::string& metaData, const librarian::Track& track, int type) {
        return testsupport::sqliteWaiting(QString::fromStdString(metaData),
            QStringLiteral("SELECT value FROM MetaDataInteger WHERE type = %1 AND id = %2")
                .arg(type)
                .arg(track._id.getValue()))
            .toStdString();
    };
    ASSERT_TRUE(testsupport::pumpUntil([&] {
        return analysed->pendingLibrarianResponses() == 0 && integer(driveFile("m.db"), *a.copy, 4) == "7"
            && integer(driveFile("m.db"), *a.copy, 8) == "1";
    }));

    const std::set<long long> found = check(device)->getModifiedTracks();
    ASSERT_EQ(found, std::set<long long> { a.copy->getUniversalId() });
    EXPECT_EQ(sync(found)->status(), Status::Status_Success);

    EXPECT_EQ(integer(computerFile("m.db"), *a.source, 4), std::to_string(kKey));
    const auto tempo = [](const std::string& metaData, const librarian::Track& track) {
        return testsupport::sqliteWaiting(QString::fromStdString(metaData),
            QStringLiteral("SELECT bpmAnalyzed FROM Track WHERE id = %1").arg(track._id.getValue()))
            .toStdString();
    };
    EXPECT_FALSE(tempo(computerFile("m.db"), *a.source).empty());
    EXPECT_EQ(tempo(computerFile("m.db"), *a.source), tempo(driveFile("m.db"), *a.copy));
    EXPECT_EQ(
        TrackDataChunk(storedColumn(*a.source, "trackData", PerformanceDataColumn::TrackData)).detectedKey(), kKey);
    EXPECT_EQ(integer(computerFile("m.db"), *a.source, 5), "60");
    EXPECT_EQ(shownSource->_key.getValue(), kKey) << "the window's record shows the key";
    EXPECT_EQ(integer(driveFile("m.db"), *a.copy, 8), "0");
    EXPECT_EQ(integer(driveFile("m.db"), *a.copy, 6), "") << "the metadata mark was never set";
}

// Keys in the computer's track and its copy when the copy's performance data
// alone changed since the packing (the copy's analysis record came from the
// source's then). The copy's key comes home only when the drive's analysis
// found it since the packing, and never over a key the computer's row holds
// other than its own analysis's (the DJ's, set since); the copy's analysis
// record comes home in every case.
TEST_F(ModifiedTracksJobsTest, ACopysAnalysedKeyComesHomeOnlyWhenTheComputersKeyIsNotTheDjs)
{
    constexpr int kNone = TrackDataChunk::kNoKey;
    const struct {
        const char* what;
        int sourceSummary;
        int sourceRow;
        int copySummary;
        int copyRow;
        int expected;
    } cases[] = {
        { "the DJ set a key on the computer, the drive moved a cue", 5, 3, 5, 5, 3 },
        { "the drive analysed the track again, the computer kept its analysis", 5, 5, 9, 9, 9 },
        { "the drive analysed the track again, the DJ set a key on the computer", 5, 3, 9, 9, 3 },
        { "the drive analysed a track packed unanalysed", kNone, kNone, 7, 7, 7 },
        { "the drive analysed a track packed unanalysed, the DJ set a key on the computer", kNone, 3, 7, 7, 3 },
        { "the drive's analysis kept the key of the tags", kNone, 2, 7, 2, 2 },
    };
    std::vector<Packed> packed;
    std::set<long long> ids;
    for (const auto& one : cases) {
        packed.push_back(pack("track" + std::to_string(packed.size()) + ".mp3", false));
        storeKeys(*packed.back().source, one.sourceSummary, one.sourceRow, false);
        storeKeys(*packed.back().copy, one.copySummary, one.copyRow, true);
        ids.insert(packed.back().copy->getUniversalId());
    }

    EXPECT_EQ(sync(ids)->status(), Status::Status_Success);
    for (std::size_t i = 0; i < packed.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        const librarian::Track& source = *packed[i].source;
        EXPECT_EQ(testsupport::sqliteWaiting(QString::fromStdString(computerFile("m.db")),
                      QStringLiteral("SELECT value FROM MetaDataInteger WHERE type = 4 AND id = %1")
                          .arg(source._id.getValue()))
                      .toStdString(),
            std::to_string(cases[i].expected));
        const auto shown = librarian->getTrackByUniversalId(source.getUniversalId());
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->_key.getValue(), cases[i].expected) << "the window's record shows the stored key";
        EXPECT_EQ(storedSummaryKey(source), cases[i].copySummary);
        EXPECT_EQ(marks(*packed[i].copy), "NULL 0");
    }
}

// A copy's analysis record comes home over the computer's, but a column the
// copy holds nothing in keeps what the computer stored since the packing
// (this program stores nothing over a summary, cues or loops, and over a grid
// or waveforms only to analyse the track again), with the flags of that
// column and the row's analysed tempo of a grid that stays. A column both
// hold comes home as the copy's.
TEST_F(ModifiedTracksJobsTest, AColumnTheCopyHoldsNothingInKeepsWhatTheComputerStoredSinceThePacking)
{
    constexpr int kNone = TrackDataChunk::kNoKey;
    const QByteArray wave("\xaa\xab");
    const struct {
        const char* what;
        Held source;
        Held copy;
        bool tagsEdited;
        Held expected;
    } cases[] = {
        { "packed unanalysed, analysed on the computer since, a cue set on the drive",
            { 126.0, 9, wave, {}, {}, false }, { 0.0, kNone, {}, "\x0a", {}, false }, false,
            { 126.0, 9, wave, "\x0a", {}, false } },
        { "the same with the tags edited on the drive", { 126.0, 9, wave, {}, {}, false },
            { 0.0, kNone, {}, "\x0a", {}, false }, true, { 126.0, 9, wave, "\x0a", {}, false } },
        { "packed without cues or loops, imported on the computer since, the grid moved on the drive",
            { 120.0, 5, wave, "\x0b", "\x0c", true }, { 122.0, 5, wave, {}, {}, false }, false,
            { 122.0, 5, wave, "\x0b", "\x0c", true } },
        { "both hold a grid and cues", { 124.0, 5, wave, "\x0b", {}, true }, { 122.0, 5, wave, "\x0a", {}, false },
            false, { 122.0, 5, wave, "\x0a", {}, false } },
        { "packed unanalysed, analysed on the drive", { 0.0, kNone, {}, {}, {}, false },
            { 128.0, 7, "\xbb", "\x0a", {}, false }, false, { 128.0, 7, "\xbb", "\x0a", {}, false } },
    };
    std::vector<Packed> packed;
    std::set<long long> ids;
    for (const auto& one : cases) {
        packed.push_back(pack("held" + std::to_string(packed.size()) + ".mp3", false));
        storeHeld(*packed.back().source, one.source, false, false);
        storeHeld(*packed.back().copy, one.copy, true, one.tagsEdited);
        ids.insert(packed.back().copy->getUniversalId());
    }

    EXPECT_EQ(sync(ids)->status(), Status::Status_Success);
    for (std::size_t i = 0; i < packed.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(storedHeld(*packed[i].source), shown(cases[i].expected));
        EXPECT_EQ(marks(*packed[i].copy), cases[i].tagsEdited ? "0 0" : "NULL 0");
    }
}

// The computer's library refuses what comes home of a copy packed
// unanalysed and analysed on the computer since: the computer's library and
// the window's record stay as they were, the copy stays marked, and the next
// sync keeps the computer's analysis as the first would have.
TEST_F(ModifiedTracksJobsTest, ARefusedRecordLeavesTheComputersAnalysisForTheNextSync)
{
    const QByteArray wave("\xaa\xab");
    const Held computers { 126.0, 9, wave, {}, {}, false };
    const Packed a = pack("a.mp3", false);
    storeHeld(*a.source, computers, false, false);
    storeHeld(*a.copy, { 0.0, TrackDataChunk::kNoKey, {}, "\x0a", {}, false }, true, false);
    const auto windows = librarian->getOrCreatePerformanceDataByUniversalId(a.source->getUniversalId());
    ASSERT_TRUE(windows);
    const librarian::Bytes windowsGrid = windows->_beatData.getValue();
    const QString records = QString::fromStdString(computerFile("p.db"));
    testsupport::sqliteWaiting(records,
        QStringLiteral("CREATE TRIGGER refuse_update BEFORE UPDATE ON PerformanceData BEGIN SELECT RAISE(ABORT, "
                       "'refused'); END;"));
    {
        const testsupport::LogCapture log;
        EXPECT_EQ(sync({ a.copy->getUniversalId() })->status(), Status::Status_Failed);
        EXPECT_TRUE(log.contains("Failed to save track performance data. Universal track id:"))
            << log.captured().join('\n').toStdString();
    }
    EXPECT_EQ(storedHeld(*a.source), shown(computers));
    EXPECT_TRUE(windows->_quickCues.isNull());
    EXPECT_TRUE(windows->_beatData.getValue() == windowsGrid);
    EXPECT_EQ(marks(*a.copy), "NULL 1");

    testsupport::sqliteWaiting(records, QStringLiteral("DROP TRIGGER refuse_update;"));
    EXPECT_EQ(sync({ a.copy->getUniversalId() })->status(), Status::Status_Success);
    EXPECT_EQ(storedHeld(*a.source), shown({ 126.0, 9, wave, "\x0a", {}, false }));
    EXPECT_EQ(marks(*a.copy), "NULL 0");
}

// The computer's library refuses the analysed key of a copy whose performance
// data alone changed: the sync fails, the copy stays marked, its analysis
// record waits with the key, and the next sync brings both back (the key also
// into the record the window holds meanwhile).
TEST_F(ModifiedTracksJobsTest, ARefusedAnalysedKeyKeepsTheCopyMarkedForTheNextSync)
{
    const Packed a = pack("a.mp3", false);
    const auto shownSource = librarian->getTrackByUniversalId(a.source->getUniversalId());
    ASSERT_TRUE(shownSource);
    storeKeys(*a.copy, 4, 4, true);
    const QString computerLibrary = QString::fromStdString(computerFile("m.db"));
    testsupport::sqliteWaiting(computerLibrary,
        QStringLiteral("CREATE TRIGGER refuse_insert BEFORE INSERT ON MetaDataInteger BEGIN SELECT RAISE(ABORT, "
                       "'refused'); END; CREATE TRIGGER refuse_update BEFORE UPDATE ON MetaDataInteger BEGIN "
                       "SELECT RAISE(ABORT, 'refused'); END;"));
    const auto sourceKey = [&] {
        return testsupport::sqliteWaiting(computerLibrary,
            QStringLiteral("SELECT value FROM MetaDataInteger WHERE type = 4 AND id = %1")
                .arg(a.source->_id.getValue()));
    };
    const QString keyBefore = sourceKey();
    {
        const testsupport::LogCapture log;
        EXPECT_EQ(sync({ a.copy->getUniversalId() })->status(), Status::Status_Failed);
        EXPECT_TRUE(log.contains("Failed to save track:")) << log.captured().join('\n').toStdString();
    }
    EXPECT_EQ(sourceKey().toStdString(), keyBefore.toStdString());
    EXPECT_EQ(storedSummaryKey(*a.source), TrackDataChunk::kNoKey) << "the analysis record waits for the row";
    EXPECT_EQ(marks(*a.copy), "NULL 1");

    testsupport::sqliteWaiting(
        computerLibrary, QStringLiteral("DROP TRIGGER refuse_insert; DROP TRIGGER refuse_update;"));
    EXPECT_EQ(sync({ a.copy->getUniversalId() })->status(), Status::Status_Success);
    EXPECT_EQ(sourceKey().toStdString(), "4");
    EXPECT_EQ(shownSource->_key.getValue(), 4);
    EXPECT_EQ(storedSummaryKey(*a.source), 4);
    EXPECT_EQ(marks(*a.copy), "NULL 0");
}

TEST_F(ModifiedTracksJobsTest, WithoutTheControllerNothingIsWritten)
{
    const Packed a = pack("a.mp3");
    const auto job = QSharedPointer<SyncModifiedTracksJob>::create(
        ulvo::weakptr<LibrarianController>(), librarian, device, std::set<long long> { a.copy->getUniversalId() });
    runAll({ job });
    EXPECT_EQ(job->status(), Status::Status_Failed);
    EXPECT_EQ(marks(*a.copy), "1 1");
}

} // namespace
