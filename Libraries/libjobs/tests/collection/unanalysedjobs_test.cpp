// The unanalysed tracks of one drive: their count or ids, with the drive's
// end always last.

#include "libjobsfixture.h"

#include "libjobs/collection/getunanalyzedfilesofdevicejob.h"

#include "librarian/facade/device.h"

#include "testsupport/linelog.h"

#include <QDir>

#include <sqlite3.h>

#include <mutex>

namespace
{

using Status = ThreadWeaver::JobInterface::Status;

// Lines in the order the signals came, from any thread.
using SignalLog = testsupport::LineLog;

class UnanalysedJobsTest : public libjobstest::DriveLibraryTest
{
protected:
    // `count` tracks on the drive, the first `analysed` of them analysed.
    std::vector<long long> tracks(int count, int analysed)
    {
        std::vector<librarian::Database::TrackWithPerformanceData> pairs;
        for (int i = 0; i < count; ++i) {
            auto track = std::make_shared<librarian::Track>();
            auto data = std::make_shared<librarian::PerformanceData>();
            const std::string name = "t" + std::to_string(i) + ".mp3";
            track->_path.setValue(file(name));
            track->_filename.setValue(name);
            if (i < analysed) {
                track->_isAnalyzed.setValue(true);
                data->_isAnalyzed.setValue(true);
            }
            pairs.emplace_back(track, data);
        }
        EXPECT_EQ(
            librarian->addTracksWithPerformanceData(pairs, librarian::NormalDatabase, librarian::DatabaseInterruptor()),
            librarian::Ok);
        return librarian::Librarian::getUniversalIdsOfTracksWithPerformanceData(pairs);
    }

    // Runs the drive job with its signals logged.
    ThreadWeaver::JobPointer runDriveJob(
        const std::shared_ptr<librarian::Device>& device, bool countOnly, SignalLog& log, bool abortFirst = false)
    {
        auto* job = new GetUnanalyzedFilesOfDeviceJob(device, countOnly);
        QObject::connect(job, &GetUnanalyzedFilesOfDeviceJob::numberToAnalyze,
            [&log](std::string path, int count) { log.add("count " + path + " " + std::to_string(count)); });
        QObject::connect(job, &GetUnanalyzedFilesOfDeviceJob::tracksToAnalyze, [&log](QVector<qint64> ids) {
            std::string line = "ids";
            for (const qint64 id : ids)
                line += " " + std::to_string(id);
            log.add(line);
        });
        QObject::connect(job, &GetUnanalyzedFilesOfDeviceJob::pathOfDriveFinished,
            [&log, job](std::string path) { log.add("finished " + path + (job->isRunning() ? " running" : "")); });
        const ThreadWeaver::JobPointer pointer(job);
        if (abortFirst)
            job->requestAbort();
        runAll({ pointer });
        return pointer;
    }
    static const GetUnanalyzedFilesOfDeviceJob& driveJob(const ThreadWeaver::JobPointer& pointer)
    {
        return dynamic_cast<const GetUnanalyzedFilesOfDeviceJob&>(*pointer);
    }
};

TEST_F(UnanalysedJobsTest, DriveCountComesBeforeTheDrivesEnd)
{
    tracks(14, 2);
    const auto device = librarian->getDeviceByPath(drive());
    ASSERT_TRUE(device);
    SignalLog log;
    const ThreadWeaver::JobPointer job = runDriveJob(device, true, log);
    EXPECT_EQ(job->status(), Status::Status_Success);
    EXPECT_EQ(log.lines(), (std::vector<std::string> { "count " + drive() + " 12", "finished " + drive() }));
    EXPECT_TRUE(driveJob(job).hasUnanalyzedTracks());
    EXPECT_EQ(driveJob(job).getDevicePath(), drive());
}

TEST_F(UnanalysedJobsTest, DriveIdsComeBeforeTheDrivesEnd)
{
    const std::vector<long long> ids = tracks(3, 1);
    SignalLog log;
    EXPECT_EQ(runDriveJob(librarian->getDeviceByPath(drive()), false, log)->status(), Status::Status_Success);
    EXPECT_EQ(log.lines(),
        (std::vector<std::string> {
            "ids " + std::to_string(ids[1]) + " " + std::to_string(ids[2]), "finished " + drive() }));
}

TEST_F(UnanalysedJobsTest, EarlyAbortGivesOnlyTheDrivesEnd)
{
    tracks(3, 0);
    SignalLog log;
    const ThreadWeaver::JobPointer job = runDriveJob(librarian->getDeviceByPath(drive()), true, log, true);
    EXPECT_EQ(job->status(), Status::Status_Aborted);
    EXPECT_EQ(log.lines(), std::vector<std::string> { "finished " + drive() });
    EXPECT_FALSE(driveJob(job).hasUnanalyzedTracks());
}

TEST_F(UnanalysedJobsTest, DriveWithoutLibraryGivesOnlyItsEnd)
{
    QDir(m_roots.path()).mkpath(QStringLiteral("Bare"));
    const auto bare = librarian->addDevice(m_roots.path().toStdString() + "/Bare");
    ASSERT_TRUE(bare);
    SignalLog log;
    const ThreadWeaver::JobPointer job = runDriveJob(bare, true, log);
    EXPECT_EQ(job->status(), Status::Status_Success);
    EXPECT_EQ(log.lines(), std::vector<std::string> { "finished " + bare->getPath() });
    EXPECT_FALSE(driveJob(job).isRunning());
    EXPECT_FALSE(driveJob(job).hasUnanalyzedTracks());
}

// A table of the drive's library dropped: its file ("m.db" or "p.db") and name.
struct DroppedTable {
    const char* file;
    const char* table;
};

void PrintTo(const DroppedTable& dropped, std::ostream* out)
{
    *out << dropped.file << ' ' << dropped.table;
}

class UnreadableLibraryTest : public UnanalysedJobsTest, public ::testing::WithParamInterface<DroppedTable>
{
};

TEST_P(UnreadableLibraryTest, TheJobFailsWithoutAResult)
{
    tracks(3, 1);
    sqlite3* db = nullptr;
    const std::string path = drive() + librarian::Librarian::kLibraryDirectory + "/" + GetParam().file;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    const std::string drop = std::string("DROP TABLE ") + GetParam().table;
    EXPECT_EQ(sqlite3_exec(db, drop.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    for (const bool countOnly : { true, false }) {
        SCOPED_TRACE(countOnly ? "count" : "ids");
        SignalLog log;
        const ThreadWeaver::JobPointer job = runDriveJob(librarian->getDeviceByPath(drive()), countOnly, log);
        EXPECT_EQ(job->status(), Status::Status_Failed);
        EXPECT_NE(driveJob(job).error(), QByteArray());
        EXPECT_EQ(log.lines(), std::vector<std::string> { "finished " + drive() });
        EXPECT_FALSE(driveJob(job).hasUnanalyzedTracks());
    }
}

INSTANTIATE_TEST_SUITE_P(Tables, UnreadableLibraryTest,
    ::testing::Values(DroppedTable { "m.db", "MetaData" }, DroppedTable { "p.db", "PerformanceData" }),
    [](const ::testing::TestParamInfo<DroppedTable>& info) { return std::string(info.param.table); });

} // namespace
