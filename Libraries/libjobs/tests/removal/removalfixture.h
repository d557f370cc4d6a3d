#pragma once
// A library on a folder-backed drive together with the computer's library
// (and its mirrors) in another temporary folder, for the removal jobs.

#include "libjobsfixture.h"

#include "librarian/database.h"
#include "librarian/perfdata/performancedata.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>

namespace libjobstest
{

// Records progress and, when the job reports `message`, does `act` (on the
// job's thread, between the job's steps).
class ActingSink : public RecordingSink
{
public:
    ActingSink(QString message, std::function<void(const ThreadWeaver::JobPointer&)> act)
        : m_message(std::move(message))
        , m_act(std::move(act))
    {
    }
    void setProgressMessage(const ThreadWeaver::JobPointer& job, const QString& message) override
    {
        RecordingSink::setProgressMessage(job, message);
        if (message == m_message)
            m_act(job);
    }

private:
    QString m_message;
    std::function<void(const ThreadWeaver::JobPointer&)> m_act;
};

// Records progress and asks the job to abort when it reports `message`.
class AbortingSink : public ActingSink
{
public:
    explicit AbortingSink(QString message)
        : ActingSink(std::move(message), [](const ThreadWeaver::JobPointer& job) { job->requestAbort(); })
    {
    }
};

class RemovalTest : public DriveLibraryTest
{
protected:
    void SetUp() override
    {
        DriveLibraryTest::SetUp();
        QDir(computer.path()).mkpath(QStringLiteral("Library"));
        ASSERT_TRUE(librarian->addDefaultDevice(computer.file("Library").toStdString()));
    }

    QString libraryFolder() const { return QString::fromStdString(drive() + librarian::Librarian::kLibraryDirectory); }
    std::string computerFile(const QString& name) const { return computer.file("Library/" + name).toStdString(); }

    // Makes an empty file, with its folders.
    static void makeFile(const QString& path)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    }

    // A stored track of a file made at `path`, in the library of the kind
    // for the file's drive; with `copied` the library remembers the file as
    // one it copied.
    std::shared_ptr<librarian::Track> addFileTrack(const QString& path, bool copied = false, int trackType = 0,
        librarian::EDatabaseType kind = librarian::NormalDatabase)
    {
        makeFile(path);
        auto track = std::make_shared<librarian::Track>();
        track->_path.setValue(path.toStdString());
        track->_filename.setValue(QFileInfo(path).fileName().toStdString());
        track->_trackType.setValue(trackType);
        std::vector<librarian::Database::TrackWithPerformanceData> pairs { { track,
            std::make_shared<librarian::PerformanceData>() } };
        EXPECT_EQ(librarian->addTracksWithPerformanceData(pairs, copied, kind, librarian::DatabaseInterruptor()),
            librarian::Ok);
        return track;
    }

    testsupport::TempFolder computer;
    testsupport::TempFolder outside;
};

} // namespace libjobstest
