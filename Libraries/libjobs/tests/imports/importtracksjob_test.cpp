// Importing tracks by universal id: moved into the library of each file's
// drive, placed into a crate path or a device's playlist in batches.
#include "importfixture.h"

#include "libjobs/imports/importtracksjob.h"

#include "testsupport/logcapture.h"

#include <QSharedPointer>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

namespace
{

using namespace importtest;
using libjobstest::DriveRecorder;
using libjobstest::RecordingSink;

QVector<qint64> idVector(const std::vector<long long>& ids)
{
    return QVector<qint64>(ids.begin(), ids.end());
}

class ImportTracksJobTest : public ImportTest
{
protected:
    QSharedPointer<ImportTracksJob> makeJob(const std::vector<long long>& ids)
    {
        auto job = QSharedPointer<ImportTracksJob>::create(idVector(ids), librarian);
        job->setProgressInterface(&sink);
        job->setResourceLockInterface(&drives);
        return job;
    }

    RecordingSink sink;
    DriveRecorder drives;
};

TEST_F(ImportTracksJobTest, MirrorTracksMoveIntoTheLibraryOfTheirDriveAndIntoTheCrate)
{
    const std::vector<long long> ids = store(mirror(), { drive() + "/a.mp3", music("b.mp3"), drive() + "/c.mp3" });
    auto job = makeJob(ids);
    job->setListType(librarian::Crate);
    job->setListPathToAppendTracksTo({ "Gig", "Warm up" });
    run(job);

    EXPECT_EQ(job->status(), ThreadWeaver::JobInterface::Status_Success);
    EXPECT_EQ(sql(driveFile("m.db"), "SELECT group_concat(filename, ',') FROM Track"), "a.mp3,c.mp3");
    EXPECT_EQ(sql(mainFile("m.db"), "SELECT group_concat(filename, ',') FROM Track"), "b.mp3");
    EXPECT_EQ(entries(driveFile("m.db"), librarian::Crate, "Gig;Warm up;"), "a.mp3,c.mp3");
    EXPECT_EQ(entries(mainFile("m.db"), librarian::Crate, "Gig;Warm up;"), "b.mp3");

    // What the creator queues for analysis: the library's tracks, not the mirror's.
    const QVector<qint64> imported = job->universalIdsOfImportedTracks();
    ASSERT_EQ(imported.size(), 3);
    for (int i = 0; i < imported.size(); ++i) {
        EXPECT_NE(imported[i], ids[std::size_t(i)]);
        const auto track = librarian->getTrackByUniversalId(imported[i]);
        ASSERT_TRUE(track);
        EXPECT_EQ(track->getDatabase().lock(), i == 1 ? mainLibrary : driveLibrary);
    }
    EXPECT_EQ(drives.calls().count("use " + ulvoUtils::path::getRootFromPath(QString::fromStdString(drive()))), 1);
    EXPECT_EQ(drives.calls().count(QStringLiteral("use /")), 1);
    EXPECT_EQ(sink.messages(), (QStringList { "3 remaining", "2 remaining", "1 remaining" }));
    EXPECT_EQ(sink.progress().back(), 1.0f);
}

TEST_F(ImportTracksJobTest, AFileTheLibraryHoldsIsNotMovedAgain)
{
    const long long held = store(driveLibrary, { drive() + "/a.mp3" }).front();
    const long long mirrored = store(mirror(), { drive() + "/a.mp3" }).front();
    auto job = makeJob({ mirrored });
    job->setListType(librarian::Crate);
    job->setListPathToAppendTracksTo({ "Box" });
    run(job);

    EXPECT_EQ(job->universalIdsOfImportedTracks(), (QVector<qint64> { held }));
    EXPECT_EQ(sql(driveFile("m.db"), "SELECT count(*) FROM Track"), "1");
    EXPECT_EQ(entries(driveFile("m.db"), librarian::Crate, "Box;"), "a.mp3");
}

TEST_F(ImportTracksJobTest, PlaylistsAreFoundOnTheDeviceOfTheListOnly)
{
    struct Case {
        const char* name;
        int listType;
        bool onDrive; // else on a path no device has
        const char* driveEntries;
    };
    const Case cases[] = {
        { "playlist on the drive", librarian::Playlist, true, "old.mp3,a.mp3,b.mp3" },
        { "no such device", librarian::Playlist, false, "old.mp3" },
        { "no list", 0, true, "old.mp3" },
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string set = "Set " + std::to_string(round);
        const std::string prefix = std::to_string(round++);
        const std::vector<long long> old = store(driveLibrary, { drive() + "/" + prefix + "old.mp3" });
        playlist(driveLibrary, { set }, old);
        auto job = makeJob(store(mirror(), { drive() + "/" + prefix + "a.mp3", drive() + "/" + prefix + "b.mp3" }));
        job->setListType(c.listType);
        job->setListPathToAppendTracksTo({ set });
        job->setDevicePathOfList(QString::fromStdString(c.onDrive ? drive() : drive() + "2"));
        const testsupport::LogCapture log;
        run(job);

        EXPECT_EQ(job->status(), ThreadWeaver::JobInterface::Status_Success);
        EXPECT_FALSE(log.contains(QStringLiteral("ImportTracksJob")));
        EXPECT_EQ(job->universalIdsOfImportedTracks().size(), 2);
        QString expected = QString::fromLatin1(c.driveEntries);
        expected.replace(QStringLiteral("old"), QString::fromStdString(prefix + "old"))
            .replace(QStringLiteral("a.mp3"), QString::fromStdString(prefix + "a.mp3"))
            .replace(QStringLiteral("b.mp3"), QString::fromStdString(prefix + "b.mp3"));
        EXPECT_EQ(
            entries(driveFile("m.db"), librarian::Playlist, QString::fromStdString(set + ";")), expected.toStdString());
    }
}

// Counts the crate's stored entries each time the crate's tracks change.
class CrateWrites : public librarian::ListChangeObserverInterface
{
public:
    CrateWrites(QString file, QString path)
        : m_file(std::move(file))
        , m_path(std::move(path))
    {
    }
    void notifyListTrackCountChanged(long long, bool) override { }
    void notifyListTrackCountChanged(
        const std::vector<std::string>& listPath, librarian::EListType, bool, const std::string&) override
    {
        if (listPath.empty())
            return;
        const std::lock_guard<std::mutex> lock(m_mutex);
        const QString count = QString::fromStdString(sql(m_file,
            QStringLiteral("SELECT count(*) FROM ListTrackList e JOIN List l ON l.id = e.listId AND l.type = "
                           "e.listType WHERE l.type = 4 AND l.path = '%1'")
                .arg(m_path)));
        // Each write of the crate is told of more than once.
        if (m_counts.isEmpty() || m_counts.back() != count)
            m_counts.push_back(count);
    }
    void notifyListTracksRearranged(long long, bool) override { }
    void notifyListTracksAdded(long long, const std::vector<long long>&, int) override { }
    void notifyListOrderChanged(long long) override { }
    QStringList counts() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_counts;
    }

private:
    const QString m_file;
    const QString m_path;
    mutable std::mutex m_mutex;
    QStringList m_counts;
};

std::vector<std::string> names(const std::string& folder, int count)
{
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i)
        paths.push_back(folder + "/t" + std::to_string(i) + ".mp3");
    return paths;
}

TEST_F(ImportTracksJobTest, TracksGoIntoTheListFiftyAtATime)
{
    auto writes = std::make_shared<CrateWrites>(driveFile("m.db"), QStringLiteral("Batch;"));
    librarian->registerListChangeObserver(writes);
    auto job = makeJob(store(mirror(), names(drive(), 120)));
    job->setListType(librarian::Crate);
    job->setListPathToAppendTracksTo({ "Batch" });
    // Only the count decides here, however slow the machine.
    job->setMaximumTimeWithoutDatabaseUpdate(std::chrono::hours(1));
    run(job);

    EXPECT_EQ(writes->counts(), (QStringList { "50", "100", "120" }));
    EXPECT_EQ(job->universalIdsOfImportedTracks().size(), 120);
}

TEST_F(ImportTracksJobTest, TracksWaitingLongerThanTheLimitAreWrittenAtOnce)
{
    auto writes = std::make_shared<CrateWrites>(driveFile("m.db"), QStringLiteral("Slow;"));
    librarian->registerListChangeObserver(writes);
    auto job = makeJob(store(mirror(), names(drive(), 3)));
    job->setListType(librarian::Crate);
    job->setListPathToAppendTracksTo({ "Slow" });
    job->setMaximumTimeWithoutDatabaseUpdate(std::chrono::milliseconds(0));
    run(job);

    EXPECT_EQ(writes->counts(), (QStringList { "1", "2", "3" }));
}

// Asks the job to abort once its progress reaches a value.
class AbortingSink : public RecordingSink
{
public:
    explicit AbortingSink(float at)
        : m_at(at)
    {
    }
    void setProgress(const ThreadWeaver::JobPointer& job, float progress) override
    {
        RecordingSink::setProgress(job, progress);
        if (progress >= m_at)
            job->requestAbort();
    }

private:
    const float m_at;
};

TEST_F(ImportTracksJobTest, AnAbortBetweenBatchesKeepsTheWrittenOnes)
{
    AbortingSink aborting(50.0f / 60.0f);
    auto job = makeJob(store(mirror(), names(drive(), 60)));
    job->setProgressInterface(&aborting);
    job->setListType(librarian::Crate);
    job->setListPathToAppendTracksTo({ "Cut" });
    job->setMaximumTimeWithoutDatabaseUpdate(std::chrono::hours(1));
    run(job);

    EXPECT_EQ(job->status(), ThreadWeaver::JobInterface::Status_Aborted);
    EXPECT_EQ(sql(driveFile("m.db"), "SELECT count(*) FROM Track"), "50");
    EXPECT_EQ(sql(driveFile("m.db"), "SELECT count(*) FROM ListTrackList"), "50");
}

TEST_F(ImportTracksJobTest, RefusedMovesAndPlacingsAreSkippedAndFailTheJob)
{
    const std::vector<long long> ids = store(mirror(), { drive() + "/a.mp3", drive() + "/fail.mp3", music("b.mp3") });
    // The drive's library refuses one track; the computer's refuses every crate entry.
    ASSERT_EQ(sql(driveFile("m.db"),
                  "CREATE TRIGGER refuse BEFORE INSERT ON Track WHEN NEW.filename = 'fail.mp3' "
                  "BEGIN SELECT RAISE(ABORT, 'refused'); END; SELECT 'made';"),
        "made");
    ASSERT_EQ(sql(mainFile("m.db"),
                  "CREATE TRIGGER refuse BEFORE INSERT ON ListTrackList "
                  "BEGIN SELECT RAISE(ABORT, 'refused'); END; SELECT 'made';"),
        "made");
    auto job = makeJob(ids);
    job->setListType(librarian::Crate);
    job->setListPathToAppendTracksTo({ "Gig" });
    run(job);

    EXPECT_EQ(job->status(), ThreadWeaver::JobInterface::Status_Failed);
    EXPECT_EQ(job->error(), R"({"message":"The library refused 2 writes","title":"Importing tracks"})");
    EXPECT_EQ(sql(driveFile("m.db"), "SELECT group_concat(filename, ',') FROM Track"), "a.mp3");
    EXPECT_EQ(entries(driveFile("m.db"), librarian::Crate, "Gig;"), "a.mp3");
    EXPECT_EQ(sql(mainFile("m.db"), "SELECT count(*) FROM ListTrackList"), "0");
}

TEST_F(ImportTracksJobTest, UnknownIdsAreLoggedAndSkipped)
{
    const std::vector<long long> ids = store(mirror(), { drive() + "/a.mp3" });
    auto job = makeJob({ 987654, ids.front() });
    const testsupport::LogCapture log;
    run(job);

    EXPECT_EQ(job->status(), ThreadWeaver::JobInterface::Status_Success);
    EXPECT_TRUE(log.contains(QStringLiteral("virtual void ImportTracksJob::run(ThreadWeaver::JobPointer, "
                                            "ThreadWeaver::Thread *) Unable to move track to database - universal "
                                            "id: 987654 . Unable to find track")));
    EXPECT_EQ(job->universalIdsOfImportedTracks().size(), 1);
}

} // namespace
