#pragma once
// A real library on a folder-backed drive (a temporary device root with one
// drive folder), tracks for files there, raw reads of the library files, and
// a queue run of jobs.

#include "refreshfixtures.h"

#include "librarian/database.h"
#include "librarian/facade/librarian.h"
#include "librarian/perfdata/performancedata.h"
#include "librarian/tracks/track.h"

#include "jobs/framework/job.h"
#include "jobs/framework/progress.h"

#include "testsupport/tempfolder.h"

#include "ulvo/filefactory.h"
#include "ulvo/pathutils.h"

#include <ThreadWeaver/Queue>

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace libjobstest
{

// Records what a job tells the controller's drive bookkeeping.
class DriveRecorder : public DrivesInUseInterface
{
public:
    void jobUsingDrive(ThreadWeaver::JobPointer, const QString& drive) override { add("use " + drive); }
    void jobDoneUsingDrive(ThreadWeaver::JobPointer, const QString& drive) override { add("done " + drive); }
    void jobUsingAllDrives(ThreadWeaver::JobPointer) override { add(QStringLiteral("use all")); }
    void jobDoneUsingAllDrives(ThreadWeaver::JobPointer) override { add(QStringLiteral("done all")); }
    QStringList calls() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }

private:
    void add(const QString& call)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.append(call);
    }
    mutable std::mutex m_mutex;
    QStringList m_calls;
};

// Every progress value and message a job reports, in order.
class RecordingSink : public ulvoWeaver::ProgressInterface
{
public:
    void setProgress(const ThreadWeaver::JobPointer&, float progress) override
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_progress.push_back(progress);
    }
    void setProgressMessage(const ThreadWeaver::JobPointer&, const QString& message) override
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_messages.append(message);
    }
    std::vector<float> progress() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_progress;
    }
    QStringList messages() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_messages;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<float> m_progress;
    QStringList m_messages;
};

class DriveLibraryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ulvoUtils::path::setAdditionalDeviceRoots({ m_roots.path() });
        QDir(m_roots.path()).mkpath(QStringLiteral("Drive"));
        ASSERT_TRUE(librarian->findOrCreateDeviceForPath(drive(), true));
        database = librarian->getDatabaseForFilePath(drive() + "/x.mp3");
        ASSERT_TRUE(database);
    }
    void TearDown() override { ulvoUtils::path::setAdditionalDeviceRoots({}); }

    std::string drive() const { return m_roots.path().toStdString() + "/Drive"; }
    std::string file(const std::string& name) const { return drive() + "/" + name; }

    // A stored track for `name` on the drive (the file is made, empty, when asked).
    std::shared_ptr<librarian::Track> addTrack(const std::string& name, bool makeFile = true)
    {
        if (makeFile) {
            QFile created(QString::fromStdString(file(name)));
            EXPECT_TRUE(created.open(QIODevice::WriteOnly));
        }
        librarian::Track track;
        track._path.setValue(file(name));
        track._filename.setValue(name);
        EXPECT_EQ(librarian->addTrack(track), librarian::Ok);
        std::shared_ptr<librarian::Track> stored = librarian->findTrackByPath(file(name));
        EXPECT_TRUE(stored);
        return stored;
    }

    // `count` stored tracks "<prefix><i>.mp3" (files not made), in one batch.
    std::vector<long long> addTracks(const std::string& prefix, int count)
    {
        std::vector<librarian::Database::TrackWithPerformanceData> pairs;
        for (int i = 0; i < count; ++i) {
            auto track = std::make_shared<librarian::Track>();
            const std::string name = prefix + std::to_string(i) + ".mp3";
            track->_path.setValue(file(name));
            track->_filename.setValue(name);
            pairs.emplace_back(track, std::make_shared<librarian::PerformanceData>());
        }
        EXPECT_EQ(
            librarian->addTracksWithPerformanceData(pairs, librarian::NormalDatabase, librarian::DatabaseInterruptor()),
            librarian::Ok);
        return librarian::Librarian::getUniversalIdsOfTracksWithPerformanceData(pairs);
    }

    // The first column of the first row as text ("NULL" for null, "" for no
    // row); `name` is "m.db" or "p.db" of the drive's library.
    std::string query(const char* name, const std::string& sql) const
    {
        return refreshfixtures::query(drive() + librarian::Librarian::kLibraryDirectory + "/" + name, sql);
    }

    // Runs the jobs on a queue of their own until all ended.
    static void runAll(const std::vector<ThreadWeaver::JobPointer>& jobs)
    {
        ThreadWeaver::Queue queue;
        for (const ThreadWeaver::JobPointer& job : jobs)
            queue.enqueue(job);
        queue.finish();
    }

    testsupport::TempFolder m_roots;
    std::shared_ptr<librarian::Librarian> librarian = std::make_shared<librarian::Librarian>(
        [](librarian::LoggingObject::Level, const std::string&, const std::string&) {},
        std::make_shared<ulvoFileFactory>(false), librarian::Librarian::createPlayedIndicator());
    std::shared_ptr<librarian::Database> database;
};

} // namespace libjobstest
