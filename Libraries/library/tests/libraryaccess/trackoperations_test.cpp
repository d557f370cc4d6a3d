// The runner's track and performance-data operations on a real library.
#include "libraryfixture.h"

#include "library/libraryaccess/asynchronouslibrarianrunner.h"
#include "library/libraryaccess/futureforward.h"
#include "library/libraryaccess/operationtask.h"
#include "library/libraryaccess/trackoperationbodies.h"

#include "librarian/databaseconnectioninterface.h"

#include "testsupport/besideprogram.h"
#include "testsupport/logcapture.h"
#include "testsupport/runchild.h"
#include "testsupport/waituntil.h"

#include <atomic>

#include <QFile>

using namespace libraryaccesstest;

namespace
{

class TrackOperations : public LibraryFixture
{
protected:
    // The one result the receiver got for an operation started by `start`.
    template <typename Start> LibrarianTrackPointer trackResult(Start start)
    {
        Receiver receiver;
        start(&receiver);
        EXPECT_TRUE(pumpUntil([&] { return receiver.calls() == 1; }));
        EXPECT_TRUE(pumpUntil([] { return ulvoUtils::future::liveForwarderCount() == 0; }));
        const auto tracks = receiver.tracks();
        return tracks.empty() ? nullptr : tracks.front();
    }
    std::string trackColumn(const LibrarianTrackPointer& track, const char* column) const
    {
        return query("m.db",
            std::string("SELECT ") + column + " FROM Track WHERE id = " + std::to_string(track->_id.getValue()));
    }
    std::string recordColumn(const LibrarianTrackPointer& track, const char* column) const
    {
        return query("p.db",
            std::string("SELECT quote(") + column
                + ") FROM PerformanceData WHERE id = " + std::to_string(track->_id.getValue()));
    }
};

} // namespace

TEST_F(TrackOperations, SaveTrackWritesChangedColumns)
{
    testsupport::LogCapture log;
    const auto track = addTrack("a.mp3");
    track->_bpm.setValue(126);
    const auto saved = trackResult([&](Receiver* receiver) {
        AsynchronousLibrarianRunner::saveTrack(track, true, { receiver, &Receiver::onTrack });
    });
    EXPECT_EQ(saved, track);
    EXPECT_EQ(trackColumn(track, "bpm"), "126");
    // Nothing changed: nothing to write, nothing logged.
    EXPECT_EQ(trackResult([&](Receiver* receiver) {
        AsynchronousLibrarianRunner::saveTrack(track, true, { receiver, &Receiver::onTrack });
    }),
        track);
    EXPECT_FALSE(log.contains("Failed"));
}

TEST_F(TrackOperations, SaveTrackOutsideALibraryOrRemovedCountsAsSaved)
{
    testsupport::LogCapture log;
    auto loose = std::make_shared<librarian::Track>();
    loose->_bpm.setValue(100);
    EXPECT_EQ(ulvoLibraryAccess::_saveTrack(loose, true), loose);
    EXPECT_EQ(ulvoLibraryAccess::_saveTrack(nullptr, true), nullptr);

    const auto removed = addTrack("gone.mp3");
    removed->notifyTracksRemoved({ removed->getUniversalId() }); // code 38 from now on
    removed->_bpm.setValue(90);
    EXPECT_EQ(ulvoLibraryAccess::_saveTrack(removed, true), removed);
    EXPECT_FALSE(log.contains("Failed"));
}

TEST_F(TrackOperations, FailedSaveIsLoggedAndGivesNull)
{
    testsupport::LogCapture log;
    const auto track = addTrack("a.mp3");
    execute("m.db", "ALTER TABLE Track RENAME TO Broken");
    track->_bpm.setValue(99);
    EXPECT_EQ(ulvoLibraryAccess::_saveTrack(track, true), nullptr);
    EXPECT_TRUE(log.contains(
        "ulvo.library: Failed to save track: " + QString::fromStdString(musicFile("a.mp3")) + " , error code:"))
        << log.captured().join('\n').toStdString();
}

TEST_F(TrackOperations, RemovingAnalysisDataClearsOnlyTheAnalysis)
{
    const auto track = addTrack("a.mp3");
    const auto result = trackResult([&](Receiver* receiver) {
        AsynchronousLibrarianRunner::removeAnalysisDataAndSave(librarian, track, { receiver, &Receiver::onTrack });
    });
    ASSERT_EQ(result, track);
    EXPECT_EQ(recordColumn(track, "isAnalyzed"), "0");
    EXPECT_EQ(recordColumn(track, "beatData"), "NULL");
    EXPECT_EQ(recordColumn(track, "overviewWaveFormData"), "NULL");
    EXPECT_EQ(recordColumn(track, "highResolutionWaveFormData"), "NULL");
    EXPECT_EQ(recordColumn(track, "trackData"), "X'0102'");
    EXPECT_EQ(recordColumn(track, "quickCues"), "X'06'");
    EXPECT_EQ(recordColumn(track, "loops"), "X'07'");
    EXPECT_EQ(trackColumn(track, "bpmAnalyzed"), "NULL");
    EXPECT_FALSE(track->_isAnalyzed.isNull());
    EXPECT_FALSE(track->_isAnalyzed.getValue());
    EXPECT_FALSE(track->_isAnalyzed.hasChanged()); // written
}

// The analysis holds a copy of the track, and its record, read when the
// track was queued: the removal before a new analysis stores only what it
// clears, and edits saved since (through other copies) stay, in the library
// and on a deck's copy.
TEST_F(TrackOperations, RemovingTheAnalysisOfAnOlderCopyKeepsWhatWasSavedSince)
{
    const auto track = addTrack("a.mp3");
    const long long universalId = track->getUniversalId();
    const auto older = std::make_shared<librarian::Track>(*track);
    const auto heldRecord = librarian->getPerformanceDataByUniversalId(universalId);
    ASSERT_TRUE(heldRecord);
    const auto onDeck = librarian::Track::createCopyAndRegisterAsListener(*track);

    const auto edited = std::make_shared<librarian::Track>(*track);
    edited->_title.setValue("Renamed");
    edited->_rating.setValue(4);
    ASSERT_EQ(ulvoLibraryAccess::_saveTrack(edited, true), edited);
    const auto checked = std::make_shared<librarian::Track>(*edited);
    ASSERT_EQ(checked->saveAvailability(false), librarian::Ok);
    const auto database = track->getDatabase().lock();
    ASSERT_TRUE(database);
    const auto performanceConnection = database->getDatabaseConnectionPerformanceData();
    auto cues = std::make_shared<librarian::PerformanceData>();
    ASSERT_EQ(
        librarian::PerformanceData::findById(track->_id.getValue(), *performanceConnection, *cues), librarian::Ok);
    cues->_quickCues.setValue({ 9 });
    ASSERT_EQ(ulvoLibraryAccess::_savePerformanceData(cues, performanceConnection), cues);
    ASSERT_EQ(onDeck->_title.getValue(), "Renamed");

    ASSERT_EQ(ulvoLibraryAccess::_removeAnalysisDataAndSave(librarian, older), older);
    librarian::Track stored;
    ASSERT_EQ(librarian::Track::findById(track->_id.getValue(), *database->getDatabaseConnectionMetaData(), stored),
        librarian::Ok);
    for (const librarian::Track* now : { &stored, older.get(), onDeck.get() }) {
        EXPECT_EQ(now->_title.getValue(), "Renamed");
        EXPECT_EQ(now->_rating.getValue(), 4);
        EXPECT_FALSE(now->_isFileAvailable.getValue());
        EXPECT_FALSE(now->_isAnalyzed.getValue());
        EXPECT_TRUE(now->_bpmAnalyzed.isNull());
    }
    EXPECT_EQ(recordColumn(track, "quickCues"), "X'09'");
    EXPECT_EQ(recordColumn(track, "beatData"), "NULL");
    EXPECT_EQ(recordColumn(track, "isAnalyzed"), "0");
    EXPECT_FALSE(older->hasChangedColumns());
}

TEST_F(TrackOperations, RemovingAnalysisDataOfATrackWithoutRecordAndRefusals)
{
    testsupport::LogCapture log;
    const auto track = addTrack("a.mp3");

    auto noRecord = std::make_shared<librarian::Track>();
    noRecord->_path.setValue(musicFile("b.mp3"));
    noRecord->_filename.setValue("b.mp3");
    ASSERT_EQ(librarian->addTrack(*noRecord), librarian::Ok);
    ASSERT_FALSE(librarian->getPerformanceDataByUniversalId(noRecord->getUniversalId()));
    noRecord->_isAnalyzed.setValue(true);
    noRecord->_bpmAnalyzed.setValue(120.0);
    ASSERT_EQ(noRecord->save(), librarian::Ok);
    // Nothing stored to remove: the track's own columns are cleared and no record is made.
    EXPECT_EQ(ulvoLibraryAccess::_removeAnalysisDataAndSave(librarian, noRecord), noRecord);
    EXPECT_EQ(trackColumn(noRecord, "bpmAnalyzed"), "NULL");
    EXPECT_FALSE(noRecord->_isAnalyzed.getValue());
    EXPECT_FALSE(librarian->getPerformanceDataByUniversalId(noRecord->getUniversalId()));

    EXPECT_EQ(ulvoLibraryAccess::_removeAnalysisDataAndSave(std::weak_ptr<librarian::Librarian>(), track), nullptr);
    EXPECT_EQ(recordColumn(track, "beatData"), "X'03'");

    // The record cannot be written: the track's own columns stay as they were.
    const auto held = librarian->getPerformanceDataByUniversalId(track->getUniversalId());
    ASSERT_TRUE(held);
    execute("p.db", "ALTER TABLE PerformanceData RENAME TO Broken");
    EXPECT_EQ(ulvoLibraryAccess::_removeAnalysisDataAndSave(librarian, track), nullptr);
    EXPECT_TRUE(log.contains("Failed to save performance data for file: " + QString::fromStdString(musicFile("a.mp3"))))
        << log.captured().join('\n').toStdString();
    EXPECT_EQ(trackColumn(track, "bpmAnalyzed"), "128.0");
    EXPECT_TRUE(track->_isAnalyzed.getValue());
}

TEST_F(TrackOperations, PerformanceDataIsFetchedOrCreated)
{
    auto noRecord = std::make_shared<librarian::Track>();
    noRecord->_path.setValue(musicFile("b.mp3"));
    noRecord->_filename.setValue("b.mp3");
    ASSERT_EQ(librarian->addTrack(*noRecord), librarian::Ok);
    const auto track = addTrack("a.mp3");

    Receiver receiver;
    AsynchronousLibrarianRunner::getOrCreatePerformanceDataByUniversalId(
        librarian, noRecord->getUniversalId(), { &receiver, &Receiver::onPerformanceData });
    AsynchronousLibrarianRunner::getOrCreatePerformanceDataByUniversalId(
        librarian, track->getUniversalId(), { &receiver, &Receiver::onPerformanceData });
    AsynchronousLibrarianRunner::getOrCreatePerformanceDataByUniversalId(
        std::weak_ptr<librarian::Librarian>(), track->getUniversalId(), { &receiver, &Receiver::onPerformanceData });
    ASSERT_TRUE(pumpUntil([&] { return receiver.calls() == 3; }));
    const auto records = receiver.performanceData();
    ASSERT_TRUE(records[0]);
    EXPECT_FALSE(records[0]->_isAnalyzed.getValue());
    ASSERT_TRUE(records[1]);
    EXPECT_TRUE(records[1]->_isAnalyzed.getValue());
    EXPECT_FALSE(records[2]);
}

TEST_F(TrackOperations, AvailabilityFollowsTheFile)
{
    const auto present = addTrack("here.mp3");
    const auto missing = addTrack("gone.mp3");
    QFile::remove(QString::fromStdString(musicFile("gone.mp3")));
    auto onPeer = std::make_shared<librarian::Track>();
    onPeer->_path.setValue("/net:/host/share/x.mp3");

    struct Case {
        const char* name;
        LibrarianTrackPointer track;
        bool available;
    };
    for (const Case& c :
        { Case { "present", present, true }, Case { "missing", missing, false }, Case { "on a peer", onPeer, true } }) {
        SCOPED_TRACE(c.name);
        const auto result = trackResult([&](Receiver* receiver) {
            AsynchronousLibrarianRunner::checkTrackIsAvailable(c.track, { receiver, &Receiver::onTrack });
        });
        EXPECT_EQ(result, c.track);
        EXPECT_EQ(c.track->_isFileAvailable.getValue(), c.available);
        EXPECT_FALSE(c.track->_isFileAvailable.hasChanged());
    }
    EXPECT_EQ(ulvoLibraryAccess::_checkTrackIsAvailable(nullptr), nullptr);
}

// What the program does when it ends: saves still queued behind a long
// operation reach the file, the queued read is dropped.
TEST_F(TrackOperations, SavesQueuedAtQuitReachTheFile)
{
    std::vector<LibrarianTrackPointer> tracks;
    for (const char* name : { "a.mp3", "b.mp3", "c.mp3" })
        tracks.push_back(addTrack(name));
    std::atomic<bool> release { false };
    ulvoLibraryAccess::startOperation<int>(
        AsynchronousLibrarianRunner::getSavePool(), ulvoLibraryAccess::OperationKind::Write,
        [&release] { return testsupport::waitUntil([&] { return release.load(); }, std::chrono::seconds(30)) ? 0 : 1; },
        -1);
    Receiver reader;
    int bpm = 120;
    for (const auto& track : tracks) {
        track->_bpm.setValue(bpm++);
        AsynchronousLibrarianRunner::saveTrack(track, true);
    }
    AsynchronousLibrarianRunner::getOrCreatePerformanceDataByUniversalId(
        librarian, tracks.front()->getUniversalId(), { &reader, &Receiver::onPerformanceData });
    // The reads go first, while the long operation still runs; then the pool
    // is stopped as the application object does.
    AsynchronousLibrarianRunner::clearSavePool();
    release = true;
    AsynchronousLibrarianRunner::stopSavePool();
    EXPECT_EQ(trackColumn(tracks[0], "bpm"), "120");
    EXPECT_EQ(trackColumn(tracks[1], "bpm"), "121");
    EXPECT_EQ(trackColumn(tracks[2], "bpm"), "122");
    EXPECT_TRUE(pumpUntil([] { return ulvoUtils::future::liveForwarderCount() == 0; }));
    EXPECT_EQ(reader.calls(), 0);
}

// A program that ends without stopping the pool (a tool, a test program):
// the saves still queued when its application object goes are stored, and the
// program ends cleanly instead of crashing as its static objects go.
TEST_F(TrackOperations, SavesQueuedAsAProgramEndsWithoutStoppingThePoolAreStored)
{
    const auto track = addTrack("a.mp3");
    EXPECT_EQ(testsupport::runChild(testsupport::besideProgram(ULVO_SAVE_AT_EXIT_PATH),
                  { QString::fromStdString(libraryFolder()), QString::fromStdString(musicFile("a.mp3")), "133" }),
        0)
        << "the program crashed, failed or hangs as it ends";
    EXPECT_EQ(trackColumn(track, "bpm"), "133");
}

TEST_F(TrackOperations, PerformanceDataIsSavedThroughTheGivenConnection)
{
    testsupport::LogCapture log;
    const auto track = addTrack("a.mp3");
    const auto record = librarian->getPerformanceDataByUniversalId(track->getUniversalId());
    ASSERT_TRUE(record);
    const auto connection = track->getDatabase().lock()->getDatabaseConnectionPerformanceData();
    record->_isRendered.setValue(true);
    EXPECT_EQ(ulvoLibraryAccess::_savePerformanceData(record, connection), record);
    EXPECT_EQ(recordColumn(track, "isRendered"), "1");

    // Only what the holder changed is written: what another program stored
    // since the record was read stays.
    execute("p.db",
        "UPDATE PerformanceData SET beatData = X'0B0E', quickCues = X'C0' WHERE id = "
            + std::to_string(track->_id.getValue()));
    record->_loops.setValue({ 0x17 });
    EXPECT_EQ(ulvoLibraryAccess::_savePerformanceData(record, connection), record);
    EXPECT_EQ(recordColumn(track, "loops"), "X'17'");
    EXPECT_EQ(recordColumn(track, "beatData"), "X'0B0E'");
    EXPECT_EQ(recordColumn(track, "quickCues"), "X'C0'");

    execute("p.db", "ALTER TABLE PerformanceData RENAME TO Broken");
    record->_isRendered.setValue(false);
    EXPECT_EQ(ulvoLibraryAccess::_savePerformanceData(record, connection), nullptr);
    EXPECT_TRUE(log.contains(
        "Failed to save performance data to database: " + QString::fromStdString(connection->getPathToDatabase())))
        << log.captured().join('\n').toStdString();
}
