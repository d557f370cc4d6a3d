// Opening and migrating a drive's library with the job's progress, on
// folder-backed drives; and the switch and migrate commands of the libjobs
// tool.

#include "libjobsfixture.h"
#include "toolrun.h"

#include "libjobs/devices/migratedatabasejob.h"
#include "libjobs/devices/migratedatabaseprogresslistener.h"

#include "librarian/facade/device.h"
#include "librarian/librarywriterlock.h"
#include "librarian/migration/databasemigration.h"

#include "testsupport/waituntil.h"

#include <QFile>
#include <QFileInfo>

namespace
{

using Status = ThreadWeaver::JobInterface::Status;
using librarian::DatabaseVersion;

// A step that does nothing but report the schema increments it is given.
class ReportingStep : public librarian::DatabaseMigrationBase
{
public:
    ReportingStep(DatabaseVersion source, DatabaseVersion target, std::vector<float> increments = {})
        : librarian::DatabaseMigrationBase(source, target)
        , m_increments(std::move(increments))
    {
    }
    librarian::EErrorCode upSchema(librarian::Database& database, librarian::DatabaseInterruptor,
        librarian::DatabaseMigrationProgressObserverInterface& observer) override
    {
        for (const float increment : m_increments)
            observer.onMigrationSchemaMigrationProgressIncrement(database, increment);
        return librarian::Ok;
    }
    librarian::EErrorCode upData(librarian::Database&, librarian::DatabaseInterruptor,
        librarian::DatabaseMigrationProgressObserverInterface&) override
    {
        return librarian::Ok;
    }

private:
    std::vector<float> m_increments;
};

class MigrateDatabaseJobTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ulvoUtils::path::setAdditionalDeviceRoots({ m_roots.path() });
        for (const char* name : { "Drive", "Drive2" })
            QDir(m_roots.path()).mkpath(name);
    }
    void TearDown() override { ulvoUtils::path::setAdditionalDeviceRoots({}); }

    std::string drive(const char* name) const { return m_roots.path().toStdString() + "/" + name; }
    bool hasLibrary(const char* name) const
    {
        return QFile::exists(QString::fromStdString(drive(name) + "/Korvel Library/m.db"));
    }

    static std::shared_ptr<librarian::Librarian> newLibrarian()
    {
        return std::make_shared<librarian::Librarian>(
            [](librarian::LoggingObject::Level, const std::string&, const std::string&) {},
            std::make_shared<ulvoFileFactory>(false), librarian::Librarian::createPlayedIndicator());
    }

    // A library on the drive at the program's own schema version, closed again.
    void makeLibrary(const char* name)
    {
        const auto made = newLibrarian();
        ASSERT_TRUE(made->findOrCreateDeviceForPath(drive(name) + "/x.mp3", true));
    }

    // A librarian whose libraries need two more steps, the second reporting
    // an increment of 0.1.
    std::shared_ptr<librarian::Librarian> migratingLibrarian()
    {
        const auto library = newLibrarian();
        library->registerDatabaseMigration(std::make_shared<ReportingStep>(
            librarian::DatabaseMigrationManagerSqlite::kCurrentSchemaVersion, DatabaseVersion(1, 14, 1)));
        library->registerDatabaseMigration(std::make_shared<ReportingStep>(
            DatabaseVersion(1, 14, 1), DatabaseVersion(1, 14, 2), std::vector { 0.1f }));
        return library;
    }

    Status run(MigrateDatabaseJob* job)
    {
        job->setProgressInterface(&sink);
        const ThreadWeaver::JobPointer pointer(job);
        ThreadWeaver::Queue queue;
        queue.enqueue(pointer);
        queue.finish();
        return pointer->status();
    }

    testsupport::TempFolder m_roots;
    libjobstest::RecordingSink sink;
};

TEST_F(MigrateDatabaseJobTest, ProgressFollowsTheOverallValueWithIncrementsOnTop)
{
    makeLibrary("Drive");
    const auto library = migratingLibrarian();
    const auto device = library->addDevice(drive("Drive"));
    ASSERT_TRUE(device);
    EXPECT_EQ(run(new MigrateDatabaseJob(library, device, false)), Status::Status_Success);
    const std::vector<float> progress = sink.progress();
    // Indeterminate at first; then a quarter per phase of the two steps: the
    // first step's two phases, the second step's increment 0.1 on top, its
    // overall value 2.1 / 4, its two phases.
    const std::vector<float> expected { -1.0f, 0.25f, 0.5f, 0.6f, 0.525f, 0.75f, 1.0f };
    ASSERT_GE(progress.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_FLOAT_EQ(progress[i], expected[i]) << i;
    ASSERT_TRUE(device->getDatabase(librarian::NormalDatabase));
    EXPECT_EQ(device->getDatabase(librarian::NormalDatabase)->getDatabaseVersion(), DatabaseVersion(1, 14, 2));
}

TEST_F(MigrateDatabaseJobTest, ADrivesProgressIsNotTakenForThatOfADriveWhoseNameItBegins)
{
    makeLibrary("Drive");
    makeLibrary("Drive2");
    const auto library = newLibrarian();
    ASSERT_TRUE(library->findOrCreateDeviceForPath(drive("Drive") + "/x.mp3", false));
    ASSERT_TRUE(library->findOrCreateDeviceForPath(drive("Drive2") + "/x.mp3", false));
    const auto device = library->getDeviceByPath(drive("Drive"));
    const auto other = library->getDeviceByPath(drive("Drive2"));
    ASSERT_TRUE(device && other && device != other);
    MigrateDatabaseJob job(library, device, false);
    const MigrateDatabaseProgressListener listener(job, device);
    EXPECT_TRUE(listener.containsDatabaseToDevice(*device->getDatabase(librarian::NormalDatabase)));
    EXPECT_FALSE(listener.containsDatabaseToDevice(*other->getDatabase(librarian::NormalDatabase)));
}

TEST_F(MigrateDatabaseJobTest, OutcomeByLibraryAndConfiguration)
{
    struct Case {
        const char* name;
        bool library;
        bool createIfMissing;
        Status status;
        bool libraryAfterwards;
    };
    const Case cases[] = {
        { "desktop, no library", false, false, Status::Status_Failed, false },
        { "embedded, no library", false, true, Status::Status_Success, true },
        { "desktop, library", true, false, Status::Status_Success, true },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        QDir(QString::fromStdString(drive("Drive"))).removeRecursively();
        QDir(m_roots.path()).mkpath("Drive");
        if (test.library)
            makeLibrary("Drive");
        const auto library = newLibrarian();
        EXPECT_EQ(run(new MigrateDatabaseJob(library, library->addDevice(drive("Drive")), test.createIfMissing)),
            test.status);
        EXPECT_EQ(hasLibrary("Drive"), test.libraryAfterwards);
    }
}

// The attach the window runs on a drive whose library another writer holds:
// it writes nothing until the lock is let go, then makes the library; held
// past the wait, it fails saying the drive is busy and writes nothing.
TEST_F(MigrateDatabaseJobTest, AnAttachWaitsForTheDrivesWriterLockAndFailsBusyWhenItStaysHeld)
{
    const QString folder = QString::fromStdString(drive("Drive") + "/Korvel Library");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString lockFile = folder + "/" + librarian::LibraryWriterLock::kFileName;
    const auto opensOfLockFile = [&] {
        int opens = 0;
        const QDir fds(QStringLiteral("/proc/self/fd"));
        for (const QString& fd : fds.entryList(QDir::Files | QDir::System))
            opens += QFileInfo(fds.filePath(fd)).symLinkTarget() == QFileInfo(lockFile).canonicalFilePath() ? 1 : 0;
        return opens;
    };
    const QStringList empty { librarian::LibraryWriterLock::kFileName };
    const auto files = [&] { return QDir(folder).entryList(QDir::Files | QDir::Hidden); };
    for (const bool letGo : { false, true }) {
        SCOPED_TRACE(letGo ? "let go" : "held");
        std::string why;
        auto held = librarian::LibraryWriterLock::take(folder.toStdString(), why, std::chrono::milliseconds(0));
        ASSERT_TRUE(held) << why;
        const auto library = newLibrarian();
        const ThreadWeaver::JobPointer job(new MigrateDatabaseJob(library, library->addDevice(drive("Drive")), true));
        ThreadWeaver::Queue queue;
        queue.enqueue(job);
        if (letGo) {
            // The job waits on the lock file the test holds.
            ASSERT_TRUE(testsupport::waitUntil([&] { return opensOfLockFile() >= 2; }));
            EXPECT_EQ(files(), empty);
            held.reset();
        }
        queue.finish();
        if (letGo) {
            EXPECT_EQ(job->status(), Status::Status_Success);
            EXPECT_TRUE(hasLibrary("Drive"));
        } else {
            EXPECT_EQ(job->status(), Status::Status_Failed);
            EXPECT_TRUE(static_cast<MigrateDatabaseJob&>(*job).error().contains(
                "the library on " + QByteArray::fromStdString(drive("Drive")) + " is busy"))
                << static_cast<MigrateDatabaseJob&>(*job).error().toStdString();
            EXPECT_EQ(files(), empty);
        }
    }
}

TEST_F(MigrateDatabaseJobTest, FailsWhenTheLibrarianOrTheDeviceIsGone)
{
    auto library = newLibrarian();
    auto device = library->addDevice(drive("Drive"));
    auto* withoutDevice = new MigrateDatabaseJob(library, device, true);
    library->removeDevice(device);
    device.reset();
    EXPECT_EQ(run(withoutDevice), Status::Status_Failed);
    device = library->addDevice(drive("Drive"));
    auto* withoutLibrarian = new MigrateDatabaseJob(library, device, true);
    device.reset();
    library.reset();
    EXPECT_EQ(run(withoutLibrarian), Status::Status_Failed);
    EXPECT_FALSE(hasLibrary("Drive"));
}

class DeviceToolTest : public ::testing::Test
{
protected:
    QString drivePath(const char* name) const { return m_folder.file(QStringLiteral("Drives/") + name); }
    testsupport::TempFolder m_folder;
};

TEST_F(DeviceToolTest, MigrateCreatesALibraryOnlyWhenEmbedded)
{
    QDir(m_folder.path()).mkpath("Drives/USB");
    const libjobstest::ToolRun desktop = libjobstest::runTool(m_folder, { "migrate", drivePath("USB") });
    EXPECT_EQ(desktop.exitCode, 1) << desktop.errors.toStdString();
    EXPECT_TRUE(desktop.errors.contains("status: Failed")) << desktop.errors.toStdString();
    EXPECT_FALSE(QFile::exists(drivePath("USB") + "/Korvel Library/m.db"));

    const libjobstest::ToolRun embedded = libjobstest::runTool(m_folder, { "migrate", "--embedded", drivePath("USB") });
    EXPECT_EQ(embedded.exitCode, 0) << embedded.errors.toStdString();
    EXPECT_TRUE(embedded.errors.contains("status: Success")) << embedded.errors.toStdString();
    EXPECT_TRUE(QFile::exists(drivePath("USB") + "/Korvel Library/m.db"));
}

TEST_F(DeviceToolTest, SwitchMovesTheCurrentDevice)
{
    QDir(m_folder.path()).mkpath("Drives/USB");
    QDir(m_folder.path()).mkpath("Drives/Stick");
    const libjobstest::ToolRun switched
        = libjobstest::runTool(m_folder, { "switch", drivePath("USB"), drivePath("Stick") });
    EXPECT_EQ(switched.exitCode, 0) << switched.errors.toStdString();
    EXPECT_TRUE(switched.output.contains("current device: " + drivePath("Stick"))) << switched.output.toStdString();
    EXPECT_TRUE(switched.errors.contains("status: Success"));

    const libjobstest::ToolRun refused
        = libjobstest::runTool(m_folder, { "switch", drivePath("USB"), drivePath("Nowhere") });
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.output.contains("current device: " + drivePath("USB"))) << refused.output.toStdString();
    EXPECT_TRUE(refused.errors.contains("status: Failed"));
}

} // namespace
