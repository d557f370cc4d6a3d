// Emptying the filesystem mirror below a drive, and resetting played states.

#include "removalfixture.h"

#include "libjobs/removal/removetracksfromfilesystemdatabasejob.h"
#include "libjobs/removal/resetplayedtracksjob.h"

#include "testsupport/sqlitecli.h"

namespace
{

using namespace libjobstest;
using librarian::Track;

class RemoveTracksFromFilesystemDatabaseJobTest : public RemovalTest
{
protected:
    ThreadWeaver::JobPointer runJob(const std::string& prefix, const std::shared_ptr<librarian::Librarian>& library)
    {
        auto* job = new RemoveTracksFromFilesystemDatabaseJob(prefix, library);
        job->setProgressInterface(&sink);
        const ThreadWeaver::JobPointer pointer(job);
        runAll({ pointer });
        return pointer;
    }
    std::string mirrorPaths() const
    {
        return refreshfixtures::queryAll(computerFile("fsm.db"), "SELECT path FROM Track ORDER BY path");
    }
    RecordingSink sink;
};

TEST_F(RemoveTracksFromFilesystemDatabaseJobTest, RemovesTheTracksBelowTheWholeFolderOnly)
{
    const QString roots = m_roots.path();
    for (const char* name : { "Drive/a.mp3", "Drive/Sub/b.mp3", "Drive2/c.mp3", "Drive.mp3" })
        addFileTrack(roots + "/" + QLatin1String(name), false, 0, librarian::FilesystemDatabase);
    const std::string root = roots.toStdString();

    const ThreadWeaver::JobPointer job = runJob(drive(), librarian);
    EXPECT_EQ(job->status(), ThreadWeaver::JobInterface::Status_Success);
    EXPECT_EQ(mirrorPaths(), root + "/Drive.mp3," + root + "/Drive2/c.mp3");
    EXPECT_EQ(sink.progress(), (std::vector<float> { -1.0f, 0.05f, 1.0f }));
}

TEST_F(RemoveTracksFromFilesystemDatabaseJobTest, FailsWithoutAMirrorOrALibrarianAndStopsOnAbort)
{
    addFileTrack(QString::fromStdString(file("a.mp3")), false, 0, librarian::FilesystemDatabase);
    EXPECT_EQ(
        runJob(drive(), std::make_shared<librarian::Librarian>())->status(), ThreadWeaver::JobInterface::Status_Failed);
    EXPECT_EQ(runJob(drive(), nullptr)->status(), ThreadWeaver::JobInterface::Status_Failed);
    EXPECT_EQ(runJob("", librarian)->status(), ThreadWeaver::JobInterface::Status_Failed);

    const ThreadWeaver::JobPointer aborted(new RemoveTracksFromFilesystemDatabaseJob(drive(), librarian));
    aborted->requestAbort();
    runAll({ aborted });
    EXPECT_EQ(aborted->status(), ThreadWeaver::JobInterface::Status_Aborted);
    EXPECT_EQ(mirrorPaths(), file("a.mp3"));
}

class ResetPlayedTracksJobTest : public RemovalTest
{
protected:
    // `count` played tracks in `folder` (the drive when empty), in one batch.
    std::vector<long long> addPlayedTracks(int count, const std::string& folder = {})
    {
        std::vector<librarian::Database::TrackWithPerformanceData> pairs;
        for (int i = 0; i < count; ++i) {
            auto track = std::make_shared<Track>();
            const std::string name = "played" + std::to_string(i) + ".mp3";
            track->_path.setValue(folder.empty() ? file(name) : folder + "/" + name);
            track->_filename.setValue(name);
            track->_trackPlayed.setValue(true);
            pairs.emplace_back(track, std::make_shared<librarian::PerformanceData>());
        }
        EXPECT_EQ(
            librarian->addTracksWithPerformanceData(pairs, librarian::NormalDatabase, librarian::DatabaseInterruptor()),
            librarian::Ok);
        return librarian::Librarian::getUniversalIdsOfTracksWithPerformanceData(pairs);
    }
    std::string playedCount(const std::string& metaData) const
    {
        return refreshfixtures::query(
            metaData, "SELECT count(*) FROM MetaData WHERE type = 12 AND CAST(text AS INTEGER) = 1");
    }
    std::string drivePlayed() const { return playedCount(drive() + librarian::Librarian::kLibraryDirectory + "/m.db"); }
};

TEST_F(ResetPlayedTracksJobTest, SixHundredTracksReportInStepsOf256)
{
    addPlayedTracks(600);
    ASSERT_EQ(drivePlayed(), "600");
    auto* job = new ResetPlayedTracksJob(librarian);
    RecordingSink sink;
    DriveRecorder drives;
    job->setProgressInterface(&sink);
    job->setResourceLockInterface(&drives);
    const ThreadWeaver::JobPointer pointer(job);
    runAll({ pointer });
    EXPECT_EQ(pointer->status(), ThreadWeaver::JobInterface::Status_Success);
    EXPECT_EQ(sink.messages(),
        (QStringList {
            "Resetting played state...", "600 files remaining", "344 files remaining", "88 files remaining" }));
    EXPECT_EQ(sink.progress(), (std::vector<float> { -1.0f, 0.0f, 256.0f / 600.0f, 512.0f / 600.0f }));
    EXPECT_EQ(drives.calls(), (QStringList { "use all", "done all" }));
    EXPECT_EQ(drivePlayed(), "0");
}

TEST_F(ResetPlayedTracksJobTest, APlayedReferenceResetsItsOrigin)
{
    const std::vector<long long> ids = addPlayedTracks(1);
    const std::shared_ptr<Track> origin = librarian->getTrackByUniversalId(ids.front());
    ASSERT_TRUE(origin);
    ASSERT_EQ(librarian->copyOrUpdateTrackReferenceToDatabase(librarian->getITunesDatabase(), *origin), librarian::Ok);
    ASSERT_EQ(playedCount(computerFile("itm.db")), "1");
    const ThreadWeaver::JobPointer job(new ResetPlayedTracksJob(librarian));
    runAll({ job });
    EXPECT_EQ(job->status(), ThreadWeaver::JobInterface::Status_Success);
    EXPECT_EQ(drivePlayed(), "0");
    EXPECT_EQ(playedCount(computerFile("itm.db")), "0") << "the origin's references follow it";
}

// The window holds the tracks it shows, read before another program stored
// a title and a rating in them: the reset stores the played state only, and
// both stay. A track the other program removes while the reset runs (after
// the reset listed it) stays gone: nothing is left of it to reset.
TEST_F(ResetPlayedTracksJobTest, WhatAnotherProgramStoredSinceTheTracksWereReadStays)
{
    std::vector<std::shared_ptr<Track>> shown;
    for (const long long id : addPlayedTracks(600))
        shown.push_back(librarian->getTrackByUniversalId(id));
    const QString metaData = QString::fromStdString(drive() + librarian::Librarian::kLibraryDirectory + "/m.db");
    testsupport::sqliteWaiting(metaData,
        "INSERT OR REPLACE INTO MetaData (id, type, text) SELECT id, 1, 'Renamed' FROM Track;"
        "INSERT OR REPLACE INTO MetaDataInteger (id, type, value) SELECT id, 5, 80 FROM Track;");
    const auto count = [&](const QString& sql) { return testsupport::sqliteWaiting(metaData, sql); };
    const QString renamed = "SELECT count(*) FROM MetaData WHERE type = 1 AND text = 'Renamed'";
    const QString rated = "SELECT count(*) FROM MetaDataInteger WHERE type = 5 AND value = 80";
    ASSERT_EQ(count(renamed), "600");
    QString removed;
    ActingSink sink(QStringLiteral("344 files remaining"), [&](const ThreadWeaver::JobPointer&) {
        removed = count("SELECT max(id) FROM MetaData WHERE type = 12 AND CAST(text AS INTEGER) = 1");
        count("DELETE FROM MetaData WHERE id = " + removed + "; DELETE FROM MetaDataInteger WHERE id = " + removed
            + "; DELETE FROM Track WHERE id = " + removed + ";");
    });
    auto* job = new ResetPlayedTracksJob(librarian);
    job->setProgressInterface(&sink);
    const ThreadWeaver::JobPointer pointer(job);
    runAll({ pointer });
    EXPECT_EQ(pointer->status(), ThreadWeaver::JobInterface::Status_Success);
    EXPECT_EQ(drivePlayed(), "0");
    EXPECT_EQ(count(renamed), "599");
    EXPECT_EQ(count(rated), "599");
    ASSERT_FALSE(removed.isEmpty());
    EXPECT_EQ(count("SELECT (SELECT count(*) FROM MetaData WHERE id = " + removed
                  + ") + (SELECT count(*) FROM MetaDataInteger WHERE id = " + removed + ")"),
        "0");
    EXPECT_EQ(count("SELECT count(*) FROM Track"), "599");
    EXPECT_EQ(shown.front()->_title.getValue(), "Renamed") << "the window's record holds what is stored";
}

// The drive's library stays open while another program drops its track
// table: the computer's played tracks are reset, and the run fails, never
// passing for a drive with no played track.
TEST_F(ResetPlayedTracksJobTest, ALibraryThatCannotBeReadFailsTheReset)
{
    addPlayedTracks(2);
    addPlayedTracks(1, computer.file("Music").toStdString());
    ASSERT_EQ(drivePlayed(), "2");
    ASSERT_EQ(playedCount(computerFile("m.db")), "1");
    testsupport::sqliteWaiting(
        QString::fromStdString(drive() + librarian::Librarian::kLibraryDirectory + "/m.db"), "DROP TABLE Track");

    const ThreadWeaver::JobPointer job(new ResetPlayedTracksJob(librarian));
    runAll({ job });
    EXPECT_EQ(job->status(), ThreadWeaver::JobInterface::Status_Failed);
    EXPECT_TRUE(static_cast<const Job&>(*job).error().contains("1 library could not be read"))
        << static_cast<const Job&>(*job).error().constData();
    EXPECT_EQ(playedCount(computerFile("m.db")), "0");
}

TEST_F(ResetPlayedTracksJobTest, AnAbortKeepsTheTracksHandledSoFarReset)
{
    addPlayedTracks(600);
    AbortingSink sink(QStringLiteral("344 files remaining"));
    auto* job = new ResetPlayedTracksJob(librarian);
    job->setProgressInterface(&sink);
    const ThreadWeaver::JobPointer pointer(job);
    runAll({ pointer });
    EXPECT_EQ(pointer->status(), ThreadWeaver::JobInterface::Status_Aborted);
    EXPECT_EQ(drivePlayed(), "344");
}

TEST_F(ResetPlayedTracksJobTest, AnAbortBeforeTheFirstTrackLeavesEveryTrackPlayed)
{
    addPlayedTracks(3);
    DriveRecorder drives;
    auto* job = new ResetPlayedTracksJob(librarian);
    job->setResourceLockInterface(&drives);
    const ThreadWeaver::JobPointer pointer(job);
    pointer->requestAbort();
    runAll({ pointer });
    EXPECT_EQ(pointer->status(), ThreadWeaver::JobInterface::Status_Aborted);
    EXPECT_EQ(drivePlayed(), "3");
    EXPECT_EQ(drives.calls(), (QStringList { "use all", "done all" }));
}

} // namespace
