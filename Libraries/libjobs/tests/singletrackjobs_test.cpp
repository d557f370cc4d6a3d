// The file availability check and the two single-track jobs, on a real
// library of a folder-backed drive.

#include "libjobsfixture.h"

#include "libjobs/fileexistsupdatejob.h"
#include "libjobs/updatetrackbyfilepathjob.h"

#include "librarian/facade/device.h"
#include "librarian/facade/trackcollection.h"

#include "testsupport/logcapture.h"
#include "testsupport/sqlitecli.h"

#include <QLoggingCategory>

namespace
{

using namespace libjobstest;
using librarian::Track;
using librarian::TrackCollection;

class FileExistsUpdateJobTest : public DriveLibraryTest
{
protected:
    std::shared_ptr<TrackCollection> collectionOf(
        const std::vector<long long>& ids, librarian::ETrackCollectionType type = librarian::TrackCollectionWholeDevice)
    {
        auto collection = TrackCollection::createTrackCollectionAndRegisterAtLibrarian(*librarian, type, false);
        EXPECT_EQ(collection->appendTracksByUniversalId(ids, true, false), librarian::Ok);
        return collection;
    }
    std::string availability(long long universalId) const
    {
        const std::shared_ptr<Track> track = librarian->getTrackByUniversalId(universalId);
        return query("m.db",
            "SELECT CAST(text AS INTEGER) FROM MetaData WHERE type = 16 AND id = "
                + std::to_string(track ? track->_id.getValue() : -1));
    }
    void markAvailable(const std::vector<long long>& ids, bool available)
    {
        ASSERT_EQ(librarian->updateTracksByUniversalIdsToAvailablibilityState(ids, available), librarian::Ok);
    }
};

TEST_F(FileExistsUpdateJobTest, MarksMissingAndReturnedFiles)
{
    const long long present = addTrack("present.mp3")->getUniversalId();
    const long long gone = addTrack("gone.mp3", false)->getUniversalId();
    const long long unchanged = addTrack("unchanged.mp3")->getUniversalId();
    markAvailable({ gone, unchanged }, true);
    markAvailable({ present }, false);

    const ThreadWeaver::JobPointer job(new FileExistsUpdateJob(librarian, collectionOf({ present, gone, unchanged })));
    runAll({ job });
    EXPECT_EQ(job->status(), ThreadWeaver::JobInterface::Status_Success);
    EXPECT_EQ(availability(present), "1");
    EXPECT_EQ(availability(gone), "0");
    EXPECT_EQ(availability(unchanged), "1");
}

TEST_F(FileExistsUpdateJobTest, TracksOfADriveLetGoMeanwhileArePassedOver)
{
    const std::vector<long long> ids = addTracks("shown", 3);
    const std::shared_ptr<TrackCollection> shown = collectionOf(ids);
    // The drive is ejected while its tracks are shown: its library is let go.
    database.reset();
    ASSERT_TRUE(librarian->removeDeviceForPath(drive()));
    const ThreadWeaver::JobPointer job(new FileExistsUpdateJob(librarian, shown));
    runAll({ job });
    EXPECT_EQ(job->status(), ThreadWeaver::JobInterface::Status_Success);
    EXPECT_TRUE(dynamic_cast<const Job&>(*job).error().isEmpty());
}

TEST_F(FileExistsUpdateJobTest, AFileNamedInAnotherUnicodeFormIsThereAndTheMissingOnesAreListed)
{
    // Written elsewhere under the composed name; here the file is decomposed.
    const long long elsewhere = addTrack("Chlo\xc3\xa9.mp3", false)->getUniversalId();
    ASSERT_TRUE(QFile(QString::fromStdString(file("Chloe\xcc\x81.mp3"))).open(QIODevice::WriteOnly));
    const long long gone = addTrack("gone.mp3", false)->getUniversalId();
    markAvailable({ elsewhere, gone }, false);

    auto* check = new FileExistsUpdateJob(librarian, collectionOf({ elsewhere, gone }));
    const ThreadWeaver::JobPointer job(check);
    runAll({ job });
    EXPECT_EQ(availability(elsewhere), "1");
    EXPECT_EQ(availability(gone), "0");
    EXPECT_EQ(check->missingFiles(), std::vector<std::string> { file("gone.mp3") });
}

TEST_F(FileExistsUpdateJobTest, AFileThatGoesAndComesBackIsMarkedEachTime)
{
    const std::shared_ptr<Track> track = addTrack("a.mp3");
    const auto collection = collectionOf({ track->getUniversalId() });
    const QString path = QString::fromStdString(file("a.mp3"));
    for (const bool present : { false, true, false, true }) {
        if (present)
            QFile(path).open(QIODevice::WriteOnly);
        else
            QFile::remove(path);
        const ThreadWeaver::JobPointer job(new FileExistsUpdateJob(librarian, collection));
        runAll({ job });
        EXPECT_EQ(availability(track->getUniversalId()), present ? "1" : "0");
    }
}

TEST_F(FileExistsUpdateJobTest, ANetworkFileCountsAsAvailable)
{
    // No file exists at that place; the path names a file of a peer.
    const std::shared_ptr<Track> track = addTrack("t.mp3", false);
    track->_path.setValue("net://peer/Music/t.mp3");
    track->_isFileAvailable.setValue(false);
    ASSERT_EQ(track->save(), librarian::Ok);
    ASSERT_EQ(availability(track->getUniversalId()), "0");
    const ThreadWeaver::JobPointer job(new FileExistsUpdateJob(librarian, collectionOf({ track->getUniversalId() })));
    const testsupport::LogCapture log;
    QLoggingCategory::setFilterRules(QStringLiteral("ulvo.vantor.missingfiles.debug=true"));
    runAll({ job });
    QLoggingCategory::setFilterRules(QString());
    EXPECT_EQ(availability(track->getUniversalId()), "1");
    EXPECT_TRUE(log.contains(QStringLiteral("Exists: true (exists physically: false, isNfs: true)")))
        << log.captured().join('\n').toStdString();
}

TEST_F(FileExistsUpdateJobTest, SixHundredTracksReportInStepsOf256)
{
    const std::vector<long long> ids = addTracks("t", 600);
    markAvailable(ids, true);
    auto* job = new FileExistsUpdateJob(librarian, collectionOf(ids));
    RecordingSink sink;
    job->setProgressInterface(&sink);
    const ThreadWeaver::JobPointer pointer(job);
    runAll({ pointer });
    EXPECT_EQ(pointer->status(), ThreadWeaver::JobInterface::Status_Success);
    EXPECT_EQ(sink.messages(), (QStringList { "600 files remaining", "344 files remaining", "88 files remaining" }));
    EXPECT_EQ(sink.progress(), (std::vector<float> { 0.0f, 256.0f / 600.0f, 512.0f / 600.0f }));
    EXPECT_EQ(query("m.db", "SELECT count(*) FROM MetaData WHERE type = 16 AND CAST(text AS INTEGER) = 0"), "600");
}

TEST_F(FileExistsUpdateJobTest, RegistersTheDeviceOrEveryDrive)
{
    const std::vector<long long> ids = addTracks("t", 2);
    DriveRecorder recorder;
    auto deviceCollection = collectionOf(ids);
    deviceCollection->setDevice(librarian->getDeviceByPath(drive()));
    auto* onDevice = new FileExistsUpdateJob(librarian, deviceCollection);
    onDevice->setResourceLockInterface(&recorder);
    auto* everything = new FileExistsUpdateJob(librarian, collectionOf(ids, librarian::TrackCollectionWholeDatabase));
    everything->setResourceLockInterface(&recorder);
    auto* list = new FileExistsUpdateJob(librarian, collectionOf(ids, librarian::TrackCollectionCrate));
    list->setResourceLockInterface(&recorder);
    runAll({ ThreadWeaver::JobPointer(onDevice) });
    runAll({ ThreadWeaver::JobPointer(everything) });
    runAll({ ThreadWeaver::JobPointer(list) });
    EXPECT_EQ(recorder.calls(), (QStringList { "use " + QString::fromStdString(drive()), "use all" }));
}

TEST_F(FileExistsUpdateJobTest, AnAbortedCheckWritesNothingMore)
{
    const std::vector<long long> ids = addTracks("t", 3);
    markAvailable(ids, true);
    const ThreadWeaver::JobPointer job(new FileExistsUpdateJob(librarian, collectionOf(ids)));
    job->requestAbort();
    runAll({ job });
    EXPECT_EQ(job->status(), ThreadWeaver::JobInterface::Status_Aborted);
    EXPECT_EQ(query("m.db", "SELECT count(*) FROM MetaData WHERE type = 16 AND CAST(text AS INTEGER) = 1"), "3");
}

// The drive's library stays open while another program drops its track
// table: the check of every library, and of the drive, ends Failed naming
// the library, and the track whose file is gone keeps its mark, never
// passing for a drive with no track.
TEST_F(FileExistsUpdateJobTest, ALibraryThatCannotBeReadFailsTheCheckOfWholeLibraries)
{
    const long long gone = addTrack("gone.mp3", false)->getUniversalId();
    markAvailable({ gone }, true);
    const QString library = QString::fromStdString(drive() + librarian::Librarian::kLibraryDirectory);
    testsupport::sqliteWaiting(library + "/m.db", "DROP TABLE Track");

    for (const bool wholeDrive : { false, true }) {
        SCOPED_TRACE(wholeDrive ? "the drive" : "every library");
        const ThreadWeaver::JobPointer job(
            FileExistsUpdateJob::ofLibraries(librarian, wholeDrive ? librarian->getDeviceByPath(drive()) : nullptr)
                .release());
        runAll({ job });
        EXPECT_EQ(job->status(), ThreadWeaver::JobInterface::Status_Failed);
        const QString error = QString::fromUtf8(static_cast<const Job&>(*job).error());
        EXPECT_TRUE(error.contains("The library at " + library + " could not be read")) << error.toStdString();
        EXPECT_EQ(query("m.db", "SELECT CAST(text AS INTEGER) FROM MetaData WHERE type = 16"), "1");
    }
}

class UpdateTrackByFilePathJobTest : public DriveLibraryTest
{
protected:
    std::string storedTempo(const std::shared_ptr<Track>& track) const
    {
        return query("m.db", "SELECT bpmAnalyzed FROM Track WHERE id = " + std::to_string(track->_id.getValue()));
    }
    ThreadWeaver::JobPointer runJob(const std::string& name, double bpm, bool onlyWhenAnalyzed)
    {
        const ThreadWeaver::JobPointer job(
            new UpdateTrackByFilePathJob(librarian, QString::fromStdString(file(name)), bpm, onlyWhenAnalyzed));
        runAll({ job });
        return job;
    }
};

TEST_F(UpdateTrackByFilePathJobTest, TemposWithinARelativeStepOfTenToTheMinusFiveAreTheSame)
{
    EXPECT_TRUE(UpdateTrackByFilePathJob::isSameTempo(120.0, 120.0005));
    EXPECT_FALSE(UpdateTrackByFilePathJob::isSameTempo(120.0, 120.01));
    EXPECT_TRUE(UpdateTrackByFilePathJob::isSameTempo(0.0, 1e-17));
    EXPECT_FALSE(UpdateTrackByFilePathJob::isSameTempo(0.0, 1e-9));

    std::shared_ptr<Track> track = addTrack("a.mp3");
    track->_bpmAnalyzed.setValue(120.0);
    ASSERT_EQ(track->save(), librarian::Ok);
    EXPECT_TRUE(runJob("a.mp3", 120.0005, false)->success());
    EXPECT_EQ(storedTempo(track), "120.0");
    EXPECT_TRUE(runJob("a.mp3", 120.01, false)->success());
    EXPECT_EQ(storedTempo(track), "120.01");
}

TEST_F(UpdateTrackByFilePathJobTest, OnlyWhenAnalysedLeavesAnUnanalysedTrack)
{
    std::shared_ptr<Track> track = addTrack("a.mp3");
    track->_bpmAnalyzed.setValue(100.0);
    ASSERT_EQ(track->save(), librarian::Ok);
    EXPECT_EQ(runJob("a.mp3", 125.0, true)->status(), ThreadWeaver::JobInterface::Status_Failed);
    EXPECT_EQ(storedTempo(track), "100.0");

    const std::shared_ptr<librarian::PerformanceData> record
        = librarian->getOrCreatePerformanceDataByUniversalId(track->getUniversalId());
    record->_isAnalyzed.setValue(true);
    ASSERT_EQ(record->save(*database->getDatabaseConnectionPerformanceData()), librarian::Ok);
    EXPECT_TRUE(runJob("a.mp3", 125.0, true)->success());
    EXPECT_EQ(storedTempo(track), "125.0");
}

TEST_F(UpdateTrackByFilePathJobTest, AnUnknownPathIsNothingToDo)
{
    EXPECT_TRUE(runJob("none.mp3", 125.0, false)->success());
}

TEST_F(UpdateTrackByFilePathJobTest, ADecomposedPathFindsTheComposedTrack)
{
    std::shared_ptr<Track> track = addTrack("\xC3\xA9t\xC3\xA9.mp3"); // "été", composed
    const QString decomposed
        = QString::fromStdString(file("\xC3\xA9t\xC3\xA9.mp3")).normalized(QString::NormalizationForm_D);
    const ThreadWeaver::JobPointer job(new UpdateTrackByFilePathJob(librarian, decomposed, 99.0, false));
    runAll({ job });
    EXPECT_TRUE(job->success());
    EXPECT_EQ(storedTempo(track), "99.0");
}

TEST_F(UpdateTrackByFilePathJobTest, SameJobsNeedTheSamePathTempoAndFlag)
{
    const UpdateTrackByFilePathJob job(librarian, "/a.mp3", 120.0, true);
    EXPECT_TRUE(job.isSameAs(&job));
    const UpdateTrackByFilePathJob same(nullptr, "/a.mp3", 120.0, true);
    const UpdateTrackByFilePathJob otherTempo(librarian, "/a.mp3", 120.0005, true);
    const UpdateTrackByFilePathJob otherPath(librarian, "/b.mp3", 120.0, true);
    const UpdateTrackByFilePathJob otherFlag(librarian, "/a.mp3", 120.0, false);
    EXPECT_TRUE(job.isSameAs(&same));
    EXPECT_FALSE(job.isSameAs(&otherTempo));
    EXPECT_FALSE(job.isSameAs(&otherPath));
    EXPECT_FALSE(job.isSameAs(&otherFlag));
}

TEST_F(UpdateTrackByFilePathJobTest, AGoneLibrarianFails)
{
    auto* job = new UpdateTrackByFilePathJob(librarian, QString::fromStdString(file("a.mp3")), 120.0, false);
    database.reset();
    librarian.reset();
    const ThreadWeaver::JobPointer pointer(job);
    runAll({ pointer });
    EXPECT_EQ(pointer->status(), ThreadWeaver::JobInterface::Status_Failed);
}

} // namespace
