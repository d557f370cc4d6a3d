// The librarian controller following the hot plugger: folder-backed drives
// below a device root of the test's own, a real librarian and the full
// browser node with its drive search thread.

#include "library/libraryaccess/asynchronouslibrarianrunner.h"
#include "library/librarycontrol/browserjobs.h"
#include "library/librarycontrol/devicemodel.h"
#include "library/librarycontrol/devicescontroller.h"
#include "library/librarycontrol/librariancontroller.h"
#include "library/librarycontrol/peerejectiongate.h"
#include "library/librarycontrol/remotelibrarianobserver.h"
#include "library/librarycontrol/zoneplayerinterface.h"
#include "library/preferences/librarypreferences.h"

#include "devices/ulvodevicehotplugger.h"

#include "librarian/facade/device.h"
#include "librarian/databaseinterruptor.h"
#include "librarian/facade/librarian.h"
#include "librarian/librarywriterlock.h"

#include "network/nfs/nfsdeviceinformation.h"
#include "network/nfs/ulvonfs.h"
#include "network/player/broadcastcontroller.h"

#include "broadcast/broadcastlink.h"

#include "state/statemap.h"
#include "state/translator.h"
#include "state/translators/externalcontrollertranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"

#include "testsupport/logcapture.h"
#include "testsupport/pumpuntil.h"
#include "testsupport/tempfolder.h"
#include "testsupport/waituntil.h"

#include "ulvo/filefactory.h"
#include "ulvo/pathutils.h"
#include "ulvo/wallclocktimeservice.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <condition_variable>
#include <chrono>
#include <future>
#include <limits>
#include <optional>
#include <functional>
#include <mutex>
#include <thread>

namespace
{

std::shared_ptr<librarian::Librarian> newLibrarian()
{
    return std::make_shared<librarian::Librarian>(
        [](librarian::LoggingObject::Level, const std::string&, const std::string&) {},
        std::make_shared<ulvoFileFactory>(false), librarian::Librarian::createPlayedIndicator());
}

// Counts the removal jobs the controller asks for (there is no job queue in
// these tests, so none runs).
class RemovalJobs : public BrowserJobs
{
public:
    std::unique_ptr<ThreadWeaver::JobInterface> makeCollectionJob(const CollectionJobSettings&) override
    {
        return nullptr;
    }
    const CollectionJobSettings* collectionJobSettings(ThreadWeaver::JobInterface*) const override { return nullptr; }
    std::unique_ptr<ThreadWeaver::JobInterface> makeFileExistsJob(
        std::shared_ptr<librarian::Librarian>, std::shared_ptr<librarian::TrackCollection>) override
    {
        return nullptr;
    }
    std::unique_ptr<ThreadWeaver::JobInterface> makeMetaDataUpdateJob(
        std::shared_ptr<librarian::Librarian>, MetaDataTarget, int, QVariant) override
    {
        return nullptr;
    }
    std::unique_ptr<ThreadWeaver::JobInterface> makeRemoveTracksFromFilesystemDatabaseJob(
        std::shared_ptr<librarian::Librarian>, QString drivePath) override
    {
        removals.append(drivePath);
        return nullptr;
    }
    QStringList removals;
};

class PlayingZone : public ZonePlayerInterface
{
public:
    QString currentTrackPath() const override { return path; }
    void setEmptyCollection() override
    {
        ++emptied;
        if (onEmptied)
            onEmptied();
    }
    QString path;
    int emptied = 0;
    std::function<void()> onEmptied;
};

// Holds a migration at its first progress notice until the test lets it
// go on (bounded: a test that never does fails, the migration goes on).
class MigrationGate : public librarian::DatabaseMigrationProgressObserverInterface
{
public:
    void onMigrationOverallProgressUpdate(librarian::Database&, float) override { hold(); }
    void onMigrationSchemaMigrationProgressIncrement(librarian::Database&, float) override { hold(); }
    void onMigrationDataMigrationProgressIncrement(librarian::Database&, float) override { hold(); }
    void letGo()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_goOn = true;
        m_changed.notify_all();
    }
    std::atomic<bool> reached { false };
    std::atomic<bool> timedOut { false };

private:
    void hold()
    {
        reached = true;
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_changed.wait_for(lock, std::chrono::seconds(60), [this] { return m_goOn; }))
            timedOut = true;
    }
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_goOn = false;
};

class DriveHotPlugTest : public ::testing::Test
{
protected:
    DriveHotPlugTest()
    {
        ulvoUtils::path::setAdditionalDeviceRoots({ roots.path() });
        map->captureIdleThreadId();
        map->registerProperty("/Configuration/NumberOfDecks", StringTranslator::createInitialState("2", false), true);
        map->registerProperty(
            "/Configuration/ZVX7000Support", StringTranslator::createInitialState("True", false), true);
        preferences = std::make_shared<const LibraryPreferences>(map.get());
        preferences->property(LibraryPreference::Zvx7000Compatibility)
            ->replace(TwoStateTranslator::createInitialState(false, false, "No", "Yes", false), true);
        client = ulvo::refptr<RefcountedStateNode>(new RefcountedStateNode(nullptr, "Client", map.get(), false));
        QDir().mkpath(files.file(QStringLiteral("Library")));
        LibrarianControllerSetup setup;
        setup.timer = &timer;
        setup.librarian = librarian;
        setup.defaultDevicePath = files.file(QStringLiteral("Library")).toStdString();
        setup.browserJobs = jobs;
        setup.preferences = preferences;
        controller = ulvo::refptr<LibrarianController>(new LibrarianController(client.get(), map.get(), setup));
        controller->setHotPlugger(plugger);
        plugger->addObserver(controller.get());
        controller->setZonePlayerController(&zone);
    }
    ~DriveHotPlugTest() override
    {
        plugger->removeObserver(controller.get());
        controller->setZonePlayerController(nullptr);
        controller->prepareExit();
        controller = {};
        ulvoUtils::path::setAdditionalDeviceRoots({});
    }

    QString drive(const QString& name) const
    {
        const QString path = roots.path() + "/" + name;
        QDir().mkpath(path);
        return path;
    }
    // A drive folder holding a library, made by another librarian and
    // closed again.
    QString driveWithLibrary(const QString& name) const
    {
        const QString path = drive(name);
        const std::shared_ptr<librarian::Librarian> writer = newLibrarian();
        const std::shared_ptr<librarian::Device> device = writer->findOrCreateDeviceForPath(path.toStdString(), true);
        EXPECT_TRUE(device);
        if (device)
            device->closeAllDatabases();
        EXPECT_TRUE(QFile::exists(path + "/Korvel Library/m.db"));
        return path;
    }
    bool isDevice(const QString& path) const { return controller->getDeviceList().contains(path); }
    // The schema version a library file is stamped with, as "major.minor.patch",
    // after `sql` ran on it; empty when it cannot be read.
    static QString schemaVersionOf(const QString& file, const QString& sql = {})
    {
        sqlite3* handle = nullptr;
        QString version;
        if (sqlite3_open_v2(file.toUtf8().constData(), &handle, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
            if (!sql.isEmpty()) {
                EXPECT_EQ(sqlite3_exec(handle, sql.toUtf8().constData(), nullptr, nullptr, nullptr), SQLITE_OK)
                    << sql.toStdString();
            }
            sqlite3_stmt* statement = nullptr;
            if (sqlite3_prepare_v2(handle,
                    "SELECT schemaVersionMajor || '.' || schemaVersionMinor || '.' || schemaVersionPatch "
                    "FROM Information",
                    -1, &statement, nullptr)
                    == SQLITE_OK
                && sqlite3_step(statement) == SQLITE_ROW)
                version = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
            sqlite3_finalize(statement);
        }
        sqlite3_close(handle);
        return version;
    }
    // A drive folder holding a library of 1.13.0 (the current layout
    // stamped so, with the table a file of 1.13 holds that the program's
    // own no longer makes), which opening it migrates.
    QString driveWithOlderLibrary(const QString& name) const
    {
        const QString path = driveWithLibrary(name);
        const QString stamp = QStringLiteral("UPDATE Information SET schemaVersionMajor = 1, schemaVersionMinor = 13, "
                                             "schemaVersionPatch = 0;");
        EXPECT_EQ(
            schemaVersionOf(path + "/Korvel Library/m.db",
                "CREATE TABLE IF NOT EXISTS InternalDatabase([uuid] TEXT, [name] TEXT, PRIMARY KEY([uuid]));" + stamp),
            QStringLiteral("1.13.0"));
        EXPECT_EQ(schemaVersionOf(path + "/Korvel Library/p.db", stamp), QStringLiteral("1.13.0"));
        return path;
    }
    // The device's library opened, as the program's upgrade job opens it
    // once the drive search found the drive (there is no job queue here).
    // Its notices (the lists rebuilt after the opening) are let run.
    bool openLibraryOf(const QString& path) const
    {
        const std::shared_ptr<librarian::Device> device = librarian->getDeviceByPath(path.toStdString());
        const bool opened = device
            && librarian->createDatabasesForDevice(
                device, librarian::Librarian::kLibraryDirectory, true, false, librarian::DatabaseInterruptor());
        settle();
        return opened && controller->hasLibraryOpenForWriting(path);
    }
    // Lets the queued notifications of the hot plugger run.
    void settle() const
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    // The migration the upgrade job runs once the drive search found the
    // drive, on a thread of its own; true where it gives a library.
    std::future<bool> migrateInTheBackground(const std::shared_ptr<librarian::Device>& device) const
    {
        return std::async(std::launch::async, [librarian = librarian, device] {
            return librarian->createDatabasesForDevice(
                       device, librarian::Librarian::kLibraryDirectory, true, false, librarian::DatabaseInterruptor())
                != nullptr;
        });
    }
    // Pulls the drive out while its library is being migrated: it is told
    // of once as pulled out improperly and is no longer a device.
    void pullMidMigration(const QString& usb)
    {
        QSignalSpy improperly(controller.get(), &LibrarianController::deviceEjectedImproperlyChanged);
        ASSERT_TRUE(plugger->removeFolderDrive(usb));
        ASSERT_TRUE(testsupport::pumpUntil([&] { return !jobs->removals.isEmpty(); }));
        settle();
        EXPECT_TRUE(controller->deviceEjectedImproperly());
        ASSERT_EQ(improperly.count(), 1);
        EXPECT_EQ(improperly.at(0).at(0).toString(), usb);
        ASSERT_FALSE(librarian->getDeviceByPath(usb.toStdString()));
    }
    // Once the migration of a pulled drive has ended, nothing of the drive
    // is counted and its writer lock is gone.
    void expectNothingCountedOf(const QString& usb)
    {
        ASSERT_TRUE(testsupport::pumpUntil([&] { return !controller->devicesControllerPtr()->isMigrating(); }));
        settle();
        EXPECT_FALSE(controller->isDeviceRegistered(usb));
        EXPECT_FALSE(controller->hasLibraryOpenForWriting(usb));
        EXPECT_FALSE(librarian->getDatabaseForFilePath((usb + "/Music/a.mp3").toStdString()))
            << "the gone drive's library is counted";
        EXPECT_FALSE(QFile::exists(usb + "/Korvel Library/" + librarian::LibraryWriterLock::kFileName));
    }
    // Plugged in again, the drive's library opens at the current version.
    void expectOpenedWhenPluggedAgain(const QString& usb, const QString& current)
    {
        jobs->removals.clear();
        ASSERT_TRUE(plugger->addFolderDrive(usb));
        ASSERT_TRUE(testsupport::pumpUntil([&] { return isDevice(usb); }));
        ASSERT_TRUE(openLibraryOf(usb));
        EXPECT_EQ(schemaVersionOf(usb + "/Korvel Library/m.db"), current);
        EXPECT_EQ(schemaVersionOf(usb + "/Korvel Library/p.db"), current);
    }

    testsupport::TempFolder roots;
    testsupport::TempFolder files;
    ulvo::WallClockTimeService timer;
    ulvo::refptr<StateMap> map { new StateMap(new TranslatorFactory, nullptr, true) };
    std::shared_ptr<const LibraryPreferences> preferences;
    ulvo::refptr<RefcountedStateNode> client;
    std::shared_ptr<librarian::Librarian> librarian = newLibrarian();
    std::shared_ptr<RemovalJobs> jobs = std::make_shared<RemovalJobs>();
    std::shared_ptr<ulvoDeviceHotPlugger> plugger = std::make_shared<ulvoDeviceHotPlugger>([] {
        ulvoDeviceHotPlugger::Options options;
        options.watchSystem = false;
        return options;
    }());
    PlayingZone zone;
    ulvo::refptr<LibrarianController> controller;
};

TEST_F(DriveHotPlugTest, AMountedDriveWithALibraryBecomesADevice)
{
    const QString usb = driveWithLibrary(QStringLiteral("USB"));
    QSignalSpy searches(controller.get(), &LibrarianController::searchForNewDevices);
    ASSERT_TRUE(plugger->addFolderDrive(usb));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return isDevice(usb); }));
    EXPECT_EQ(searches.count(), 1);
    EXPECT_TRUE(controller->ejectableDrivePaths().contains(usb));
    EXPECT_TRUE(controller->isDeviceRegistered(usb));
    EXPECT_FALSE(controller->isDeviceRegistered(usb + "/"));
    EXPECT_FALSE(controller->isMainDevice(usb));
    // The computer's library lies on the default device, the volume it is on.
    ASSERT_TRUE(librarian->getDefaultDevice());
    EXPECT_TRUE(controller->isMainDevice(QString::fromStdString(librarian->getDefaultDevice()->getPath())));
}

TEST_F(DriveHotPlugTest, PullingARegisteredDriveQueuesOneRemovalAndMarksIt)
{
    const QString usb = driveWithLibrary(QStringLiteral("USB"));
    ASSERT_TRUE(plugger->addFolderDrive(usb));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return isDevice(usb); }));
    ASSERT_TRUE(openLibraryOf(usb));
    controller->addCorruptDrivePath(usb);
    zone.path = usb + "/Music/a.mp3";
    QSignalSpy improperly(controller.get(), &LibrarianController::deviceEjectedImproperlyChanged);
    QSignalSpy changing(controller.get(), &LibrarianController::isDeviceChangingChanged);

    ASSERT_TRUE(plugger->removeFolderDrive(usb));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !jobs->removals.isEmpty(); }));
    settle();
    EXPECT_EQ(jobs->removals, QStringList { usb });
    EXPECT_TRUE(controller->deviceEjectedImproperly());
    ASSERT_EQ(improperly.count(), 1);
    EXPECT_EQ(improperly.at(0).at(0).toString(), usb);
    EXPECT_FALSE(isDevice(usb));
    EXPECT_FALSE(controller->ejectableDrivePaths().contains(usb));
    EXPECT_TRUE(controller->corruptDrivePaths().isEmpty());
    EXPECT_EQ(zone.emptied, 1);
    // The lists were rebuilt under the flag, which is off again.
    EXPECT_EQ(changing.count(), 2);
    EXPECT_FALSE(controller->isChangingDevices());
}

// The flag is the controller's property: QML reads it and writes it, and a
// write names no drive.
TEST_F(DriveHotPlugTest, TheEjectedImproperlyFlagIsAPropertyQmlReadsAndWrites)
{
    QQmlEngine engine;
    engine.rootContext()->setContextProperty(QStringLiteral("librarianController"), controller.get());
    QSignalSpy changed(controller.get(), &LibrarianController::deviceEjectedImproperlyChanged);
    const auto evaluate = [&](const QString& code) {
        QQmlExpression expression(engine.rootContext(), nullptr, code);
        const QVariant value = expression.evaluate();
        EXPECT_FALSE(expression.hasError()) << expression.error().toString().toStdString();
        return value;
    };
    EXPECT_EQ(evaluate("librarianController.deviceEjectedImproperly"), QVariant(false));
    evaluate("librarianController.deviceEjectedImproperly = true");
    EXPECT_TRUE(controller->deviceEjectedImproperly());
    ASSERT_EQ(changed.count(), 1);
    EXPECT_TRUE(changed.at(0).at(0).toString().isEmpty()) << "a write from QML names no drive";
    EXPECT_EQ(evaluate("librarianController.deviceEjectedImproperly"), QVariant(true));
    evaluate("librarianController.deviceEjectedImproperly = true");
    EXPECT_EQ(changed.count(), 1) << "the same value is no change";
    controller->setDeviceEjectedImproperly(false);
    EXPECT_EQ(evaluate("librarianController.deviceEjectedImproperly"), QVariant(false));
    EXPECT_EQ(changed.count(), 2);
}

// A drive released before it goes (an ejection) is not ejected improperly,
// and its tracks' removal is queued once.
TEST_F(DriveHotPlugTest, AReleasedDriveThatGoesIsRemovedOnceAndNotMarked)
{
    const QString usb = driveWithLibrary(QStringLiteral("USB"));
    ASSERT_TRUE(plugger->addFolderDrive(usb));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return isDevice(usb); }));
    ASSERT_TRUE(controller->releaseDevice(usb));
    EXPECT_FALSE(isDevice(usb));
    ASSERT_TRUE(plugger->unmount(usb));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !jobs->removals.isEmpty(); }));
    settle();
    EXPECT_EQ(jobs->removals, QStringList { usb });
    EXPECT_FALSE(controller->deviceEjectedImproperly());
}

TEST_F(DriveHotPlugTest, PullingAnUnknownDriveSetsNothing)
{
    const QString stick = drive(QStringLiteral("Stick"));
    ASSERT_TRUE(plugger->addFolderDrive(stick));
    ASSERT_TRUE(plugger->removeFolderDrive(stick));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !jobs->removals.isEmpty(); }));
    settle();
    EXPECT_EQ(jobs->removals, QStringList { stick });
    EXPECT_FALSE(controller->deviceEjectedImproperly());
}

// Only a drive whose library was open for writing can have been damaged by
// its pulling: a fresh drive, which the drive search makes a device without
// a library, is not marked.
TEST_F(DriveHotPlugTest, PullingADriveWithoutALibraryOpenForWritingMarksNothing)
{
    const QString fresh = drive(QStringLiteral("Fresh"));
    ASSERT_TRUE(plugger->addFolderDrive(fresh));
    // The drive search makes it a device, without a library.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return controller->isDeviceRegistered(fresh); }));
    settle();
    ASSERT_FALSE(QFile::exists(fresh + "/Korvel Library/m.db"));
    QSignalSpy improperly(controller.get(), &LibrarianController::deviceEjectedImproperlyChanged);
    ASSERT_TRUE(plugger->removeFolderDrive(fresh));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !jobs->removals.isEmpty(); }));
    settle();
    EXPECT_EQ(jobs->removals, QStringList { fresh });
    EXPECT_FALSE(controller->isDeviceRegistered(fresh));
    EXPECT_FALSE(controller->deviceEjectedImproperly());
    EXPECT_EQ(improperly.count(), 0);
    EXPECT_FALSE(QDir(fresh + "/Korvel Library").exists()) << "nothing was made on the drive";

    // A drive with a library found but not opened yet had nothing open
    // either; one whose library is open is marked.
    for (const bool opened : { false, true }) {
        const QString usb = driveWithLibrary(opened ? QStringLiteral("Open") : QStringLiteral("Found"));
        ASSERT_TRUE(plugger->addFolderDrive(usb));
        ASSERT_TRUE(testsupport::pumpUntil([&] { return isDevice(usb); }));
        EXPECT_FALSE(controller->hasLibraryOpenForWriting(usb));
        if (opened) {
            ASSERT_TRUE(openLibraryOf(usb));
        }
        jobs->removals.clear();
        ASSERT_TRUE(plugger->removeFolderDrive(usb));
        ASSERT_TRUE(testsupport::pumpUntil([&] { return !jobs->removals.isEmpty(); }));
        settle();
        EXPECT_EQ(controller->deviceEjectedImproperly(), opened) << usb.toStdString();
    }
    const QString usb = roots.path() + "/Open";
    ASSERT_EQ(improperly.count(), 1);
    EXPECT_EQ(improperly.at(0).at(0).toString(), usb);
}

TEST_F(DriveHotPlugTest, OtherKindsOfNotificationChangeNothing)
{
    const QString usb = driveWithLibrary(QStringLiteral("USB"));
    // The start-up listing of the drives is done first.
    settle();
    QSignalSpy searches(controller.get(), &LibrarianController::searchForNewDevices);
    QSignalSpy changing(controller.get(), &LibrarianController::isDeviceChangingChanged);
    for (const int kind :
        { ulvoDeviceHotPluggerObserver::kUsbDeviceAdded, ulvoDeviceHotPluggerObserver::kUsbDeviceRemoved,
            ulvoDeviceHotPluggerObserver::kAudioDeviceAdded, ulvoDeviceHotPluggerObserver::kAudioDeviceRemoved })
        std::thread([&] { controller->notifyDeviceChanged(kind, usb); }).join();
    settle();
    EXPECT_EQ(searches.count(), 0);
    EXPECT_EQ(changing.count(), 0);
    EXPECT_TRUE(jobs->removals.isEmpty());
    EXPECT_FALSE(controller->deviceEjectedImproperly());
}

TEST_F(DriveHotPlugTest, AFailedUnmountWarnsAndNamesTheDrive)
{
    const QString usb = drive(QStringLiteral("USB"));
    ASSERT_TRUE(plugger->addFolderDrive(usb));
    ASSERT_TRUE(plugger->setFolderDriveRefusesUnmount(usb, true));
    QSignalSpy cannot(controller.get(), &LibrarianController::deviceCanNotBeEjected);
    testsupport::LogCapture log;
    ASSERT_TRUE(plugger->unmount(usb));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return cannot.count() == 1; }));
    EXPECT_EQ(cannot.at(0).at(0).toString(), "USB");
    EXPECT_TRUE(log.contains("Failed to unmount device: " + usb));
}

// What is loaded matches the drive folder or below it, never a neighbour
// whose name begins alike.
TEST_F(DriveHotPlugTest, LoadedFromADriveMeansInsideItsFolder)
{
    const QString usb = roots.path() + "/USB";
    struct Row {
        QString loaded;
        bool onDrive;
    };
    const Row rows[] = {
        { usb + "/Music/a.mp3", true },
        { usb, true },
        { usb + "2/Music/a.mp3", false },
        { usb + "2", false },
        { QString(), false },
        { roots.path() + "/Other/a.mp3", false },
    };
    const ulvo::refptr<Property> deck = map->findProperty("/Engine/Deck2/Track/TrackName");
    ASSERT_TRUE(deck);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.loaded.toStdString());
        deck->set(StringTranslator::createInitialState(row.loaded.toStdString(), false), true);
        zone.path = row.loaded;
        EXPECT_EQ(controller->isAnythingLoadedToTrackDeckFromPath(usb), row.onDrive);
        EXPECT_EQ(controller->isAnythingLoadedToZonePlayerFromPath(usb), row.onDrive);
        EXPECT_EQ(LibrarianController::isPathSubPathOf(row.loaded, usb), row.onDrive);
        // Outside the configuration with deck sets no pads are looked at.
        EXPECT_FALSE(controller->isAnythingLoadedToClipDeckFromPath(usb));
        EXPECT_FALSE(controller->isAnythingLoadedToDrumDeckFromPath(usb));
    }
    EXPECT_FALSE(LibrarianController::isPathSubPathOf(usb, QString()));
}

TEST_F(DriveHotPlugTest, DeviceNamesOfNetworkModelWatcherAndPath)
{
    const QString usb = drive(QStringLiteral("USB"));
    ASSERT_TRUE(plugger->addFolderDrive(usb));
    struct Row {
        QString path;
        QString name;
    };
    const Row rows[] = {
        { "net://3f2a-11/Drive/Music/a.mp3", "Drive" },
        { "net://3f2a-11/Drive", "Drive" },
        { usb + "/Music/a.mp3", "USB" },
        { usb, "USB" },
        { roots.path() + "/Unknown", "Unknown" },
    };
    for (const Row& row : rows)
        EXPECT_EQ(controller->deviceName(row.path), row.name) << row.path.toStdString();
}

TEST_F(DriveHotPlugTest, DriveFactsComeFromTheHotPlugger)
{
    const QString usb = drive(QStringLiteral("USB"));
    ASSERT_TRUE(plugger->addFolderDrive(usb));
    settle();
    // A folder drive has no file system of its own: not FAT32.
    EXPECT_FALSE(controller->isDeviceZVX7000Compatible(usb));
    EXPECT_FALSE(controller->isReadOnly(usb));
    EXPECT_EQ(controller->deviceType(usb), ulvoDeviceHotPlugger::Unknown);
    EXPECT_TRUE(controller->isEjectable(usb));
    EXPECT_FALSE(controller->isEjectable(roots.path()));

    testsupport::LogCapture log;
    EXPECT_TRUE(controller->isReadOnly(QStringLiteral("net://3f2a-11/Drive")));
    EXPECT_EQ(log.count("No info received while checking read only state of"), 1);
}

// A peer's drive is answered by the network file service; outside its shared
// directories no peer is asked yet, so it is read-only at once, with the
// warning.
TEST_F(DriveHotPlugTest, NetworkDrivesAreReadOnlyUnlessThePeerSaysOtherwise)
{
    const ulvo::refptr<ulvoNfs> nfs(new ulvoNfs);
    controller->setNfs(nfs);
    nfs->addDirectory(ulvo::refptr<ulvoNfsDirectory>(
        new ulvoNfsDirectory(QUrl(QStringLiteral("net://3f2a-11/Open")), std::numeric_limits<std::int64_t>::max())));
    nfs->addDirectory(ulvo::refptr<ulvoNfsDirectory>(new ulvoNfsDirectory(
        QUrl(QStringLiteral("net://3f2a-11/Locked")), std::numeric_limits<std::int64_t>::max(), false)));
    testsupport::LogCapture log;
    EXPECT_FALSE(controller->isReadOnly(QStringLiteral("net://3f2a-11/Open/Music")));
    EXPECT_FALSE(controller->isReadOnly(QStringLiteral("/net:/3f2a-11/Open/Music/a.mp3")));
    EXPECT_TRUE(controller->isReadOnly(QStringLiteral("net://3f2a-11/Locked")));
    EXPECT_TRUE(controller->isReadOnly(QStringLiteral("net://3f2a-11/Open/../Locked/a.mp3")));
    EXPECT_TRUE(controller->isReadOnly(QStringLiteral("/net:/3f2a-11/Open/../Locked/a.mp3")));
    EXPECT_EQ(log.count("No info received"), 0);

    // Not the 1000 ms a peer would be given to answer: no peer is asked, so
    // the info is not waited for.
    EXPECT_FALSE(nfs->getInfo(QUrl(QStringLiteral("net://3f2a-11/Silent")))->isRequested());
    EXPECT_TRUE(controller->isReadOnly(QStringLiteral("net://3f2a-11/Silent")));
    EXPECT_EQ(log.count("No info received while checking read only state of"), 1);
}

TEST_F(DriveHotPlugTest, RegisteredFromAnotherThreadIsAnsweredOnTheControllersThread)
{
    const QString usb = driveWithLibrary(QStringLiteral("USB"));
    ASSERT_TRUE(controller->addDevice(usb));
    std::future<bool> answer = std::async(std::launch::async, [&] { return controller->isDeviceRegistered(usb); });
    ASSERT_TRUE(
        testsupport::pumpUntil([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_TRUE(answer.get());
    // Once the tree closes, a call from elsewhere returns at once.
    controller->prepareExit();
    EXPECT_FALSE(std::async(std::launch::async, [&] { return controller->isDeviceRegistered(usb); }).get());
}

// A release from another thread that has started is waited for to its end
// though the controller starts closing meanwhile: the caller gets its answer.
TEST_F(DriveHotPlugTest, AReleaseUnderWayWhenClosingStartsAnswersTrue)
{
    const QString usb = driveWithLibrary(QStringLiteral("USB"));
    ASSERT_TRUE(controller->addDevice(usb));
    zone.path = usb + QStringLiteral("/a.mp3");
    testsupport::LogCapture log;
    zone.onEmptied = [&] {
        controller->prepareExit();
        // The call goes on until the caller has seen the closing.
        EXPECT_TRUE(testsupport::waitUntil([&] { return log.contains("runs while it closes"); }));
    };
    std::future<bool> answer = std::async(std::launch::async, [&] { return controller->releaseDevice(usb); });
    ASSERT_TRUE(
        testsupport::pumpUntil([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_TRUE(answer.get());
    EXPECT_EQ(zone.emptied, 1);
    zone.onEmptied = nullptr;
}

// A release asked from another thread while the controller's thread is busy
// past the call's wait (10 s) is refused saying the library did not let go
// in time, and nothing of it runs later: the drive keeps its library, and a
// release once the thread is free goes through.
TEST_F(DriveHotPlugTest, AReleaseTheBusyControllerDoesNotGetToInTimeIsRefusedSayingSoAndChangesNothing)
{
    const QString usb = driveWithLibrary(QStringLiteral("USB"));
    ASSERT_TRUE(controller->addDevice(usb));
    ASSERT_TRUE(controller->hasLibraryOpenForWriting(usb));
    zone.path = usb + QStringLiteral("/a.mp3");
    testsupport::LogCapture log;
    QString refusal;
    // This thread, the controller's, waits for the answer without running
    // its events: the call is never got to.
    std::future<bool> answer = std::async(std::launch::async, [&] { return controller->releaseDevice(usb, refusal); });
    EXPECT_FALSE(answer.get());
    EXPECT_EQ(refusal.toStdString(), "The library in this program did not let go of it in time.");
    EXPECT_TRUE(log.contains("A call to the librarian controller was dropped"));
    // The dropped call, reached now, does nothing.
    settle();
    EXPECT_EQ(zone.emptied, 0);
    EXPECT_TRUE(isDevice(usb));
    EXPECT_TRUE(controller->hasLibraryOpenForWriting(usb));

    std::future<bool> again = std::async(std::launch::async, [&] { return controller->releaseDevice(usb, refusal); });
    ASSERT_TRUE(
        testsupport::pumpUntil([&] { return again.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_TRUE(again.get());
    EXPECT_FALSE(isDevice(usb));
    EXPECT_EQ(zone.emptied, 1);
}

// With the older controller's compatibility on, a mounted drive that is not
// FAT32 is named in a warning; with it off nothing is said.
TEST_F(DriveHotPlugTest, AMountedDriveThatTheZVX7000CannotReadIsWarnedAbout)
{
    QSignalSpy warnings(controller.get(), &LibrarianController::zvx7000DeviceIssueDetected);
    QSignalSpy searches(controller.get(), &LibrarianController::searchForNewDevices);
    ASSERT_TRUE(plugger->addFolderDrive(drive(QStringLiteral("Quiet"))));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return searches.count() == 1; }));
    EXPECT_EQ(warnings.count(), 0);

    map->sendStateReplace(preferences->property(LibraryPreference::Zvx7000Compatibility).get(),
        TwoStateTranslator::createInitialState(true, false, "No", "Yes", false));
    ASSERT_TRUE(plugger->addFolderDrive(drive(QStringLiteral("USB"))));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return warnings.count() == 1; }));
    EXPECT_EQ(warnings.at(0).at(0).toString(), "USB");
}

// A drive pulled on a job thread while the main thread adds another: the
// removal goes to the controller's thread, where the devices view hears of
// it; nothing waits on the other.
TEST_F(DriveHotPlugTest, ARemovalOnAJobThreadRacesAnAdditionOnMain)
{
    const QString usb = driveWithLibrary(QStringLiteral("USB"));
    const QString stick = driveWithLibrary(QStringLiteral("Stick"));
    ASSERT_TRUE(controller->addDevice(usb));
    DevicesController* devices = controller->devicesControllerPtr();
    ASSERT_TRUE(devices);
    std::atomic<int> offThread { 0 };
    std::atomic<int> told { 0 };
    const QMetaObject::Connection watch = QObject::connect(
        devices, &DevicesController::deviceRemoved, devices,
        [&](const QString&) {
            ++told;
            if (QThread::currentThread() != controller->thread())
                ++offThread;
        },
        Qt::DirectConnection);
    std::atomic<bool> removed { false };
    std::thread job([&] {
        controller->deviceRemoved(usb);
        removed = true;
    });
    bool added = false;
    ASSERT_TRUE(testsupport::pumpUntil([&] {
        if (!added)
            added = controller->addDevice(stick);
        return removed.load() && added && told.load() > 0 && !isDevice(usb);
    }));
    job.join();
    settle();
    QObject::disconnect(watch);
    EXPECT_FALSE(isDevice(usb));
    EXPECT_TRUE(isDevice(stick));
    EXPECT_EQ(offThread.load(), 0);
    EXPECT_TRUE(controller->deviceEjectedImproperly());
    EXPECT_EQ(jobs->removals, QStringList { usb });
}

// A peer's ejection holds local releases back for 2000 ms (injected clock).
TEST_F(DriveHotPlugTest, AReleaseRightAfterAPeersEjectionIsRefused)
{
    std::chrono::steady_clock::time_point now {};
    const auto gate = std::make_shared<PeerEjectionGate>([&] { return now; });
    controller->setPeerEjectionGate(gate);
    const QString usb = driveWithLibrary(QStringLiteral("USB"));
    ASSERT_TRUE(controller->addDevice(usb));

    now += std::chrono::milliseconds(5000);
    controller->onPeerDeviceEjected(
        QStringLiteral("{3f2a1100-0000-4000-8000-00000000abcd}"), QStringLiteral("Drive"), true);
    now += std::chrono::milliseconds(1999);
    {
        testsupport::LogCapture log;
        QString refusal;
        EXPECT_FALSE(controller->releaseDevice(usb, refusal));
        EXPECT_TRUE(log.contains("Rejecting ejection request, because there is a remote device ejection in progress "
                                 "(started 1999ms ago)."));
        // In words for the user, who holds the drive.
        EXPECT_EQ(refusal, "A player on the network is still ejecting one of its drives.");
    }
    EXPECT_TRUE(isDevice(usb));
    now += std::chrono::milliseconds(1);
    EXPECT_TRUE(controller->releaseDevice(usb));
    EXPECT_FALSE(isDevice(usb));
}

// A released local drive is announced to the peers by its name and withdrawn
// from them; a peer's announcement, as the broadcast controller receives it,
// holds the next release back and stops the use of the peer's drive.
TEST_F(DriveHotPlugTest, ReleasesAreBroadcastAndPeersEjectionsHoldReleasesBack)
{
    broadcasttest::BroadcastLink link(client.get(), map.get());
    ASSERT_TRUE(link.ready);
    controller->setBroadcastController(link.channel);
    std::chrono::steady_clock::time_point now {};
    RemoteLibrarianObserver remote(
        librarian, ulvo::weakptr<LibrarianController>(controller.get()), link.channel, {}, [&] { return now; });
    controller->setPeerEjectionGate(remote.ejectionGate());
    const ulvo::refptr<ulvoNfs> nfs(new ulvoNfs);
    controller->setNfs(nfs);

    const QString usb = driveWithLibrary(QStringLiteral("USB"));
    ASSERT_TRUE(plugger->addFolderDrive(usb));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return isDevice(usb); }));
    nfs->mountDirectory(QUrl::fromLocalFile(usb), QStringLiteral("USB"), 1);
    now += std::chrono::milliseconds(2000);
    ASSERT_TRUE(controller->releaseDevice(usb));
    EXPECT_EQ(link.received(1), QList<QByteArray> { R"({"engine.device.ejected":{"deviceName":"USB"}})" });
    EXPECT_TRUE(nfs->offeredDirectories().isEmpty());

    // A peer's drive is only no longer read: nothing is sent for it. The
    // drive is the peer's own, named by the connection the broadcast came
    // over: another peer's, a local drive's name or a name that is no folder
    // stop nothing.
    const ulvo::refptr<ulvoNetworkExchange::Host> peer = link.probeHost();
    const ulvo::refptr<ulvoNetworkExchange::Host> other
        = broadcasttest::BroadcastLink::otherHost(QUuid("{9b1c2200-0000-4000-8000-0000000000ef}"), true);
    const QString peersDrive
        = QStringLiteral("net://") + link.probeUuid().toString(QUuid::WithoutBraces) + QStringLiteral("/Drive");
    const QString stick = driveWithLibrary(QStringLiteral("Stick"));
    ASSERT_TRUE(controller->addDevice(stick));
    ASSERT_TRUE(controller->changeCurrentDevice(controller->currentDevicePath(), peersDrive));
    ASSERT_TRUE(isDevice(peersDrive));
    testsupport::LogCapture log;
    QLoggingCategory::setFilterRules(QStringLiteral("ulvo.library.info=true\nulvo.vantor.database.info=true"));
    const std::shared_ptr<void> restoreRules(nullptr, [](void*) { QLoggingCategory::setFilterRules(QString()); });
    std::thread([&] {
        const auto receive = [&](const ulvo::refptr<ulvoNetworkExchange::Host>& from, const QByteArray& name) {
            link.channel->receiveBroadcast(from, R"({"engine.device.ejected":{"deviceName":")" + name + R"("}})");
        };
        receive(other, "Drive");
        receive(peer, "Stick");
        receive(peer, "../Drive");
        receive(peer, "a/b");
        receive(peer, "a\\u0000b");
        receive(peer, "Drive");
    }).join();
    // Handled in order on the controller's thread: the last is the peer's.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return log.contains("Stopped reading the drive " + peersDrive); }));
    EXPECT_EQ(log.count("Stopped reading the drive"), 1);
    EXPECT_EQ(log.count(peersDrive + " was ejected on the remote"), 1);
    EXPECT_EQ(log.count("Refused a peer's ejection of the drive"), 3);
    EXPECT_TRUE(isDevice(stick));
    now += std::chrono::milliseconds(1999);
    EXPECT_FALSE(controller->releaseDevice(stick));
    now += std::chrono::milliseconds(1);
    EXPECT_TRUE(controller->releaseDevice(stick));
    // The watcher does not know that folder: no name, no broadcast.
    EXPECT_TRUE(link.received(0).isEmpty());
    // An unknown peer's announcement holds nothing back.
    link.channel->receiveBroadcast(broadcasttest::BroadcastLink::otherHost(QUuid::createUuid(), false),
        R"({"engine.device.ejected":{"deviceName":"Drive"}})");
    settle();
    ASSERT_TRUE(controller->addDevice(stick));
    EXPECT_TRUE(controller->releaseDevice(stick));
    controller->setBroadcastController({});
}

// A broadcast received on another thread is handled on the controller's
// thread, not the receiving one; an observer gone before its post is handled
// leaves a call that needs nothing of it.
TEST_F(DriveHotPlugTest, BroadcastsAreHandledOnTheControllersThread)
{
    broadcasttest::BroadcastLink link(client.get(), map.get());
    ASSERT_TRUE(link.ready);
    std::chrono::steady_clock::time_point now {};
    auto remote = std::make_unique<RemoteLibrarianObserver>(
        librarian, ulvo::weakptr<LibrarianController>(controller.get()), link.channel, nullptr, [&] { return now; });
    const std::shared_ptr<PeerEjectionGate> gate = remote->ejectionGate();
    controller->setPeerEjectionGate(gate);
    const auto receive = [&] {
        std::thread([&] {
            link.channel->receiveBroadcast(link.probeHost(), R"({"engine.device.ejected":{"deviceName":"Drive"}})");
        }).join();
    };
    now += std::chrono::milliseconds(5000);
    receive();
    EXPECT_FALSE(gate->holdingBackFor()) << "not handled on the receiving thread";
    ASSERT_TRUE(testsupport::pumpUntil([&] { return gate->holdingBackFor().has_value(); }));

    now += std::chrono::milliseconds(5000);
    receive();
    remote.reset();
    settle();
    now += std::chrono::milliseconds(5000);
    receive();
    settle();
    EXPECT_FALSE(gate->holdingBackFor()) << "a gone observer follows no broadcast";
}

// Corruption reports before the interface listens reach it once per drive
// when it starts to; later ones every time. The drive is listed corrupt once
// and marked in the device model.
TEST_F(DriveHotPlugTest, CorruptDatabasesReachTheInterfaceOnceItListens)
{
    DevicesController* devices = controller->devicesControllerPtr();
    ASSERT_TRUE(devices);
    const QString usb = driveWithLibrary(QStringLiteral("USB"));
    ASSERT_TRUE(plugger->addFolderDrive(usb));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return isDevice(usb); }));
    settle();
    const std::shared_ptr<librarian::Device> device = librarian->getDeviceByPath(usb.toStdString());
    ASSERT_TRUE(device);
    EXPECT_TRUE(controller->deviceSearchDrivePaths().contains(usb));
    QSignalSpy corrupt(controller.get(), &LibrarianController::corruptedDevicePathChanged);
    testsupport::LogCapture log;
    const auto report
        = [&] { std::thread([&] { librarian->notifyFunctionToCallOnCorruptedDatabase(device); }).join(); };
    report();
    report();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return log.count("Device's database is corrupted") == 2; }));
    EXPECT_TRUE(log.contains("Device's database is corrupted " + usb));
    EXPECT_EQ(corrupt.count(), 0);
    EXPECT_EQ(controller->corruptDrivePaths(), QStringList { usb });
    EXPECT_FALSE(controller->deviceSearchDrivePaths().contains(usb));

    controller->startCorruptedDatabaseNotifications();
    ASSERT_EQ(corrupt.count(), 1);
    EXPECT_EQ(corrupt.at(0).at(0).toString(), usb);
    EXPECT_EQ(corrupt.at(0).at(1).toString(), QStringLiteral("USB"));
    const int row = devices->deviceModel()->rowOf(usb);
    ASSERT_GE(row, 0);
    EXPECT_TRUE(devices->deviceModel()->data(devices->deviceModel()->index(row), DeviceModel::IsCorrupted).toBool());

    report();
    report();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return corrupt.count() == 3; }));
    EXPECT_EQ(controller->corruptDrivePaths(), QStringList { usb });
}

// Overlapping clean-ups keep the flag on until the last has ended; a failed
// one warns and is signalled.
TEST_F(DriveHotPlugTest, CleanUpsKeepTheFlagOnUntilTheLastEnds)
{
    QSignalSpy flag(controller.get(), &LibrarianController::isCleanupDatabasesInProgressChanged);
    QSignalSpy failures(controller.get(), &LibrarianController::failureWhileOptimizingDatabases);
    controller->cleanupDatabases();
    controller->cleanupDatabases();
    EXPECT_TRUE(controller->isCleanupDatabasesInProgress());
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !controller->isCleanupDatabasesInProgress(); }));
    EXPECT_EQ(flag.count(), 2);
    EXPECT_EQ(failures.count(), 0);

    // A change of the current device drains the save pool's queued reads:
    // the clean-ups still run and still end.
    controller->cleanupDatabases();
    controller->cleanupDatabases();
    AsynchronousLibrarianRunner::clearSavePool();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !controller->isCleanupDatabasesInProgress(); }));

    testsupport::LogCapture log;
    controller->cleanupDatabases();
    controller->onCleanupDatabasesInParallelFinished(false);
    EXPECT_FALSE(controller->isCleanupDatabasesInProgress());
    EXPECT_EQ(failures.count(), 1);
    EXPECT_TRUE(log.contains("Failure while optimizing databases"));
    // The run itself still ends, and finds nothing wrong.
    ASSERT_TRUE(AsynchronousLibrarianRunner::getSavePool()->waitForDone(60000));
    settle();
    EXPECT_FALSE(controller->isCleanupDatabasesInProgress());
    EXPECT_EQ(failures.count(), 1);
}

// Drives unfit for the older controller are named in one warning; with the
// compatibility off nothing is said.
TEST_F(DriveHotPlugTest, UnfitDrivesAreNamedTogether)
{
    ASSERT_TRUE(plugger->addFolderDrive(drive(QStringLiteral("Alpha"))));
    ASSERT_TRUE(plugger->addFolderDrive(drive(QStringLiteral("Beta"))));
    settle();
    QSignalSpy warnings(controller.get(), &LibrarianController::zvx7000DeviceIssueDetected);
    controller->checkForIncompatibleStorageDevices();
    EXPECT_EQ(warnings.count(), 0);
    const ulvo::refptr<Property> compatibility = preferences->property(LibraryPreference::Zvx7000Compatibility);
    ASSERT_TRUE(compatibility);
    compatibility->set(TwoStateTranslator::createInitialState(true, false, "No", "Yes", false), true);
    ASSERT_TRUE(controller->isZvx7000CompatibilityEnabled());
    controller->checkForIncompatibleStorageDevices();
    ASSERT_EQ(warnings.count(), 1);
    EXPECT_EQ(warnings.at(0).at(0).toString(), QStringLiteral("Alpha, Beta"));
}

// The peers' drives are their hosts' folders; a host that does not list them
// within 1000 ms is left out. Updates rebuild the list trees only when the
// host paths change, order included.
TEST_F(DriveHotPlugTest, PeersDrivesComeFromTheirHostsAndUpdatesRebuildOnChange)
{
    EXPECT_TRUE(controller->getNetworkDevicePaths().isEmpty());
    const ulvo::refptr<ulvoNfs> nfs(new ulvoNfs);
    controller->setNfs(nfs);
    for (const char* host : { "net://aa-1", "net://bb-2", "net://cc-3" })
        nfs->addHost(ulvo::refptr<ulvoNfsHost>(new ulvoNfsHost(QUrl(QString::fromLatin1(host)))));
    const ulvo::refptr<ulvoNfsDirectory> answering(
        new ulvoNfsDirectory(QUrl(QStringLiteral("net://aa-1")), std::numeric_limits<std::int64_t>::max()));
    // Names that could not be one folder of a path are left out.
    answering->setEntries({ QStringLiteral("USB"), QStringLiteral(".."), QStringLiteral("../x"), QStringLiteral("."),
                              QStringLiteral("SD"), QString(), QStringLiteral("a\nb"), QString(256, QLatin1Char('x')) },
        { QStringLiteral("file.txt") });
    nfs->addDirectory(answering);
    // Known but silent.
    nfs->addDirectory(ulvo::refptr<ulvoNfsDirectory>(
        new ulvoNfsDirectory(QUrl(QStringLiteral("net://bb-2")), std::numeric_limits<std::int64_t>::max())));
    EXPECT_EQ(controller->getNetworkDevicePaths(),
        (QStringList { QStringLiteral("net://aa-1/USB"), QStringLiteral("net://aa-1/SD") }));

    settle();
    QSignalSpy changing(controller.get(), &LibrarianController::isDeviceChangingChanged);
    const QStringList hosts { QStringLiteral("net://aa-1"), QStringLiteral("net://bb-2") };
    controller->onNetworkDevicesUpdateFinished(NfsDeviceInformation(hosts, {}));
    EXPECT_EQ(changing.count(), 2);
    controller->onNetworkDevicesUpdateFinished(NfsDeviceInformation(hosts, {}));
    EXPECT_EQ(changing.count(), 2);
    controller->onNetworkDevicesUpdateFinished(NfsDeviceInformation({ hosts[1], hosts[0] }, {}));
    EXPECT_EQ(changing.count(), 4);
    EXPECT_EQ(controller->knownHostPaths(), (QStringList { hosts[1], hosts[0] }));
}

// Local drives are offered under the watcher's name and limit once allowed,
// kept back while blocked and withdrawn; peers' paths are left alone.
TEST_F(DriveHotPlugTest, LocalDrivesAreBlockedAllowedAndWithdrawnForPeers)
{
    const ulvo::refptr<ulvoNfs> nfs(new ulvoNfs);
    const QString usb = drive(QStringLiteral("USB"));
    controller->blockDeviceForNfs(usb); // no service: nothing
    controller->setNfs(nfs);
    ASSERT_TRUE(plugger->addFolderDrive(usb));
    nfs->mountDirectory(QUrl::fromLocalFile(usb), QStringLiteral("USB"), 1);
    controller->blockDeviceForNfs(usb);
    EXPECT_TRUE(nfs->offeredDirectories().isEmpty());
    controller->allowDeviceForNfs(usb);
    ASSERT_EQ(nfs->offeredDirectories().size(), 1);
    EXPECT_EQ(nfs->offeredDirectories().front().name, QStringLiteral("USB"));
    EXPECT_EQ(nfs->offeredDirectories().front().fileSizeLimit, plugger->fileSizeLimit(usb));
    for (const QString& peer : { QStringLiteral("net://aa-1/USB"), QStringLiteral("/net:/aa-1/USB") }) {
        controller->blockDeviceForNfs(peer);
        controller->removeDeviceFromNfs(peer);
    }
    EXPECT_EQ(nfs->offeredDirectories().size(), 1);
    controller->removeDeviceFromNfs(usb);
    EXPECT_TRUE(nfs->offeredDirectories().isEmpty());
}

TEST(PeerEjectionGateTest, OnlyKnownPeersWithPlainDriveNamesCount)
{
    std::chrono::steady_clock::time_point now {};
    PeerEjectionGate gate([&] { return now; });
    EXPECT_TRUE(gate.holdingBackFor()); // just made
    now += std::chrono::seconds(10);
    EXPECT_FALSE(gate.holdingBackFor());
    struct Row {
        const char* peer;
        const char* name;
        bool known;
        const char* path; // null: ignored
    };
    const Row rows[] = {
        { "{3f2a1100-0000-4000-8000-00000000abcd}", "Drive", true, "net://3f2a1100-0000-4000-8000-00000000abcd/Drive" },
        { "3F2A1100-0000-4000-8000-00000000ABCD", "My Drive", true,
            "net://3F2A1100-0000-4000-8000-00000000ABCD/My Drive" },
        { "3f2a1100-0000-4000-8000-00000000abcd", "Drive", false, nullptr },
        { "3f2a1100-0000-4000-8000-00000000abcd", "../etc", true, nullptr },
        { "3f2a1100-0000-4000-8000-00000000abcd", "..", true, nullptr },
        { "3f2a1100-0000-4000-8000-00000000abcd", "a/b", true, nullptr },
        { "3f2a1100-0000-4000-8000-00000000abcd", "a\\b", true, nullptr },
        { "3f2a1100-0000-4000-8000-00000000abcd", "tab\tname", true, nullptr },
        { "3f2a1100-0000-4000-8000-00000000abcd", "", true, nullptr },
        { "3f2a-11", "Drive", true, nullptr },
        { "3f2a1100/0000-4000-8000-00000000abcd", "Drive", true, nullptr },
        { "{3f2a1100-0000-4000-8000-00000000abcd", "Drive", true, nullptr },
        { "3f2a1100-0000-4000-8000-00000000abcdX", "Drive", true, nullptr },
        { "", "Drive", true, nullptr },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.peer) + " " + row.name);
        now += std::chrono::seconds(10);
        const std::optional<QString> path = gate.notePeerEjection(row.peer, row.name, row.known);
        EXPECT_EQ(path.has_value(), row.path != nullptr);
        if (path && row.path) {
            EXPECT_EQ(*path, QString::fromUtf8(row.path));
        }
        EXPECT_EQ(gate.holdingBackFor().has_value(), row.path != nullptr);
    }
}

TEST_F(DriveHotPlugTest, AnalysisActionsLockAndUnlock)
{
    const char* const actions[] = { "/Client/Librarian/Analyzer/AnalyzeUnanalyzed",
        "/Client/Librarian/Collection/AnalyzeSelectedTracks", "/Client/Librarian/Collection/ReAnalyzeSelectedTracks",
        "/Client/Librarian/Analyzer/StopAnalysis", "/Client/Librarian/StopTrackAnalysis" };
    const auto editable = [&](const char* path) {
        const ulvo::refptr<Property> property = map->findProperty(path);
        const ulvo::refptr<Translator> translator = property ? property->translator() : ulvo::refptr<Translator>();
        const auto* control = dynamic_cast<ExternalControllerTranslator*>(translator.get());
        EXPECT_TRUE(control) << path;
        return control && control->editable();
    };
    controller->disableAnalysis();
    for (const char* path : actions)
        EXPECT_FALSE(editable(path)) << path;
    controller->enableAnalysis();
    for (const char* path : actions)
        EXPECT_TRUE(editable(path)) << path;
}

// A peer's drive is a librarian device only while it is the current one;
// local drives stay registered when they are left.
TEST_F(DriveHotPlugTest, NetworkDrivesAreRegisteredOnlyWhileCurrent)
{
    const QString usb = driveWithLibrary(QStringLiteral("USB"));
    ASSERT_TRUE(controller->addDevice(usb));
    const QString peer = QStringLiteral("net://3f2a-11/Drive");
    ASSERT_TRUE(controller->changeCurrentDevice(controller->currentDevicePath(), usb));
    ASSERT_TRUE(controller->changeCurrentDevice(usb, peer));
    EXPECT_TRUE(isDevice(usb));
    EXPECT_TRUE(isDevice(peer));
    EXPECT_FALSE(QFile::exists(peer));
    ASSERT_TRUE(controller->changeCurrentDevice(peer, usb));
    EXPECT_FALSE(isDevice(peer));
    EXPECT_TRUE(isDevice(usb));
}

// The ejection job learns the current device from the devices node.
TEST_F(DriveHotPlugTest, TheDevicesNodeHoldsTheCurrentDevice)
{
    const QString usb = driveWithLibrary(QStringLiteral("USB"));
    ASSERT_TRUE(controller->addDevice(usb));
    const ulvo::refptr<Property> current = map->findProperty("/Client/Librarian/DevicesController/CurrentDevice");
    ASSERT_TRUE(current);
    ASSERT_TRUE(controller->changeCurrentDevice(controller->currentDevicePath(), usb));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return StringTranslator::stringFromState(current->state()) == usb; }));
    ASSERT_TRUE(controller->changeCurrentDevice(usb, QString()));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return StringTranslator::stringFromState(current->state()).isEmpty(); }));
}

// A device the librarian loses without this controller (here on a job
// thread) reaches it once, on its own thread.
TEST_F(DriveHotPlugTest, TheLibrariansOwnRemovalReachesTheControllerOnce)
{
    const QString usb = driveWithLibrary(QStringLiteral("USB"));
    ASSERT_TRUE(controller->addDevice(usb));
    std::thread([&] {
        const std::shared_ptr<librarian::Device> device = librarian->getDeviceByPath(usb.toStdString());
        ASSERT_TRUE(device);
        ASSERT_TRUE(librarian->removeDevice(*device));
        librarian->deviceRemoved(device);
    }).join();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !jobs->removals.isEmpty(); }));
    settle();
    EXPECT_EQ(jobs->removals, QStringList { usb });
}

TEST_F(DriveHotPlugTest, TheDeviceModelListsMountedDrivesWithTheirFacts)
{
    DevicesController* devices = controller->devicesControllerPtr();
    ASSERT_TRUE(devices);
    const QString usb = drive(QStringLiteral("USB"));
    ASSERT_TRUE(plugger->addFolderDrive(usb));
    DeviceModel& model = *devices->deviceModel();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return model.rowOf(usb) >= 0; }));
    const QModelIndex row = model.index(model.rowOf(usb));
    EXPECT_EQ(model.data(row, DeviceModel::ShortNameRole).toString(), QStringLiteral("USB"));
    EXPECT_FALSE(model.data(row, DeviceModel::IsMigratedRole).toBool());
    EXPECT_TRUE(devices->isDeviceEjectable(usb));
    EXPECT_FALSE(devices->isDeviceEjectable(usb + "2"));
    // Nothing new: no change reported.
    EXPECT_FALSE(devices->updateDeviceModel());

    ASSERT_TRUE(plugger->removeFolderDrive(usb));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return model.rowOf(usb) < 0; }));
    EXPECT_FALSE(devices->isDeviceEjectable(usb));
}

// The librarian's migration notifications, from any thread, mark a listed
// local drive while its library is migrated.
TEST_F(DriveHotPlugTest, TheDevicesViewLearnsOfMigrations)
{
    DevicesController* devices = controller->devicesControllerPtr();
    ASSERT_TRUE(devices);
    const QString usb = driveWithLibrary(QStringLiteral("USB"));
    ASSERT_TRUE(plugger->addFolderDrive(usb));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return isDevice(usb); }));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return devices->deviceModel()->rowOf(usb) >= 0; }));
    const std::shared_ptr<librarian::Device> device = librarian->getDeviceByPath(usb.toStdString());
    ASSERT_TRUE(device);
    QSignalSpy migrating(devices, &DevicesController::isMigratingChanged);

    const struct {
        bool failed;
    } cases[] = { { false }, { true } };
    for (const auto& c : cases) {
        std::thread([&] { librarian->notifyDeviceChangeObserversAboutToMigrate(device); }).join();
        ASSERT_TRUE(testsupport::pumpUntil([&] { return devices->isMigrating(); }));
        EXPECT_EQ(devices->migratingDrives(), QStringList { QStringLiteral("USB") });
        DeviceModel& model = *devices->deviceModel();
        EXPECT_TRUE(model.data(model.index(model.rowOf(usb)), DeviceModel::IsMigratingRole).toBool());
        std::thread([&] { librarian->notifyDeviceChangeObserversDeviceMigrated(device, !c.failed); }).join();
        ASSERT_TRUE(testsupport::pumpUntil([&] { return !devices->isMigrating(); }));
        EXPECT_FALSE(model.data(model.index(model.rowOf(usb)), DeviceModel::IsMigratingRole).toBool());
    }
    EXPECT_EQ(migrating.count(), 4);

    // A drive that goes while migrating is no longer counted.
    std::thread([&] { librarian->notifyDeviceChangeObserversAboutToMigrate(device); }).join();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return devices->isMigrating(); }));
    ASSERT_TRUE(plugger->removeFolderDrive(usb));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !devices->isMigrating(); }));
}

// A drive pulled out while its older library is being migrated is marked,
// and nothing of it is left counted: the migration, held back here by the
// drive's writer lock another program holds, finds the drive gone and
// leaves the old library as it was; plugged in again, the library is
// brought to the current version and opened.
TEST_F(DriveHotPlugTest, PullingADriveWhoseLibraryIsBeingMigratedMarksItAndThePluggingAgainCompletesIt)
{
    DevicesController* devices = controller->devicesControllerPtr();
    ASSERT_TRUE(devices);
    const QString current = schemaVersionOf(driveWithLibrary(QStringLiteral("Current")) + "/Korvel Library/m.db");
    ASSERT_FALSE(current.isEmpty());
    const QString usb = driveWithOlderLibrary(QStringLiteral("USB"));
    const QString folder = usb + "/Korvel Library";
    const auto contentOf = [](const QString& file) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QByteArray oldLibrary = contentOf(folder + "/m.db");
    ASSERT_FALSE(oldLibrary.isEmpty());
    ASSERT_TRUE(plugger->addFolderDrive(usb));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return isDevice(usb) && devices->deviceModel()->rowOf(usb) >= 0; }));
    const std::shared_ptr<librarian::Device> device = librarian->getDeviceByPath(usb.toStdString());
    ASSERT_TRUE(device);

    std::string why;
    auto held = librarian::LibraryWriterLock::take(folder.toStdString(), why, std::chrono::milliseconds(0));
    ASSERT_TRUE(held) << why;
    std::future<bool> migration = migrateInTheBackground(device);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return devices->isDriveMigrating(usb); }));
    ASSERT_NO_FATAL_FAILURE(pullMidMigration(usb));
    EXPECT_FALSE(controller->isDeviceRegistered(usb));

    held.reset();
    EXPECT_FALSE(migration.get()) << "the gone drive's library was opened";
    ASSERT_NO_FATAL_FAILURE(expectNothingCountedOf(usb));
    EXPECT_EQ(contentOf(folder + "/m.db"), oldLibrary) << "the old library is as it was";
    EXPECT_EQ(schemaVersionOf(folder + "/p.db"), QStringLiteral("1.13.0"));

    // Plugged in again, the library is migrated and opened.
    expectOpenedWhenPluggedAgain(usb, current);
    EXPECT_FALSE(devices->isMigrating());
}

// A drive pulled out while its library is being migrated is marked; the
// migration, held here at its first step, completes on the drive (crash-safe
// as every migration) but nothing of the gone drive is counted; plugged in
// again, the migrated library opens.
TEST_F(DriveHotPlugTest, PullingADriveInTheMiddleOfItsMigrationMarksItAndCountsNothingOfIt)
{
    DevicesController* devices = controller->devicesControllerPtr();
    ASSERT_TRUE(devices);
    const QString current = schemaVersionOf(driveWithLibrary(QStringLiteral("Current")) + "/Korvel Library/m.db");
    const QString usb = driveWithOlderLibrary(QStringLiteral("USB"));
    const QString folder = usb + "/Korvel Library";
    ASSERT_TRUE(plugger->addFolderDrive(usb));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return isDevice(usb) && devices->deviceModel()->rowOf(usb) >= 0; }));
    const std::shared_ptr<librarian::Device> device = librarian->getDeviceByPath(usb.toStdString());
    ASSERT_TRUE(device);
    const auto gate = std::make_shared<MigrationGate>();
    librarian->databaseMigrationProgressNotification().addObserver(gate);

    std::future<bool> migration = migrateInTheBackground(device);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return gate->reached && devices->isDriveMigrating(usb); }));
    ASSERT_NO_FATAL_FAILURE(pullMidMigration(usb));

    gate->letGo();
    EXPECT_FALSE(migration.get()) << "the gone drive's library is given as opened";
    EXPECT_FALSE(gate->timedOut);
    ASSERT_NO_FATAL_FAILURE(expectNothingCountedOf(usb));
    EXPECT_EQ(schemaVersionOf(folder + "/m.db"), current);
    EXPECT_EQ(schemaVersionOf(folder + "/p.db"), current);

    expectOpenedWhenPluggedAgain(usb, current);
}

TEST_F(DriveHotPlugTest, AMigrationOfAnUnlistedDriveMarksNothing)
{
    DevicesController* devices = controller->devicesControllerPtr();
    ASSERT_TRUE(devices);
    devices->deviceAboutToMigrate(QStringLiteral("net://3f2a-11/Drive"));
    devices->deviceAboutToMigrate(roots.path() + "/Nowhere");
    EXPECT_FALSE(devices->isMigrating());
}

TEST_F(DriveHotPlugTest, AFirmwareCheckPointsTheUpdateCheckerAtTheDrive)
{
    map->registerProperty(
        "/GUI/AutoUpdate/CheckFileForUpdates", StringTranslator::createInitialState(std::string(), false), true);
    const ulvo::refptr<Property> check = map->findProperty("/GUI/AutoUpdate/CheckFileForUpdates");
    ASSERT_TRUE(check);
    DevicesController* devices = controller->devicesControllerPtr();
    ASSERT_TRUE(devices);
    devices->checkDeviceForFirmwareUpdate(QString());
    EXPECT_TRUE(StringTranslator::stringFromState(check->state()).isEmpty());
    const QString usb = drive(QStringLiteral("USB"));
    devices->checkDeviceForFirmwareUpdate(usb);
    EXPECT_EQ(StringTranslator::stringFromState(check->state()), usb + "/Korvel Library/version");
}

} // namespace

namespace
{

// Entries and selected index of "RecordingDevices".
std::pair<QStringList, int> recordingDevices(StateMap& map)
{
    const ulvo::refptr<Property> property = map.findProperty("/Client/Librarian/DevicesController/RecordingDevices");
    const ulvo::refptr<Translator> translator = property ? property->translator() : ulvo::refptr<Translator>();
    auto* list = qobject_cast<StringListTranslator*>(translator.get());
    return list ? std::make_pair(list->getQStringList(), list->currentIdx()) : std::make_pair(QStringList(), -1);
}

} // namespace

TEST(DevicesControllerTest, RecordingTargetsAreTheWritableLocalDrives)
{
    DeviceModel model;
    DeviceModel::DriveFacts usb;
    usb.path = QStringLiteral("/media/USB");
    DeviceModel::DriveFacts locked;
    locked.path = QStringLiteral("/media/Locked");
    locked.readOnly = true;
    DeviceModel::DriveFacts sd;
    sd.path = QStringLiteral("/media/SD");
    (void)model.updateLocalDrives({ usb, locked, sd });
    model.setDevicePaths(model.devicePaths() << QStringLiteral("net://3f2a-11/Drive"));
    EXPECT_EQ(DevicesController::recordingTargets(model),
        (QStringList { QStringLiteral("NO DEVICE"), QStringLiteral("/media/USB"), QStringLiteral("/media/SD") }));
    EXPECT_EQ(
        DevicesController::recordingTargets(model, { ulvoUtils::path::getRootFromPath(QStringLiteral("/media/SD")) }),
        (QStringList { QStringLiteral("NO DEVICE"), QStringLiteral("/media/USB") }))
        << "a drive being ejected is not offered";
    EXPECT_EQ(DevicesController::recordingTargets(DeviceModel()), QStringList { QStringLiteral("NO DEVICE") });
}

// The recorder's device list follows the mounted drives and keeps the chosen
// drive while it stays.
TEST_F(DriveHotPlugTest, RecordingDevicesFollowTheDrivesAndKeepTheChoice)
{
    DevicesController* devices = controller->devicesControllerPtr();
    ASSERT_TRUE(devices);
    const auto listed = [&] { return DevicesController::recordingTargets(*devices->deviceModel()); };
    EXPECT_EQ(recordingDevices(*map), std::make_pair(listed(), 0));
    const QString usb = drive(QStringLiteral("USB"));
    ASSERT_TRUE(plugger->addFolderDrive(usb));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return recordingDevices(*map).first.contains(usb); }));
    EXPECT_EQ(recordingDevices(*map), std::make_pair(listed(), 0));
    EXPECT_EQ(recordingDevices(*map).first.first(), QStringLiteral("NO DEVICE"));

    const ulvo::refptr<Property> property = map->findProperty("/Client/Librarian/DevicesController/RecordingDevices");
    auto* list = qobject_cast<StringListTranslator*>(property->translator().get());
    list->setCurrentIdx(static_cast<int>(recordingDevices(*map).first.indexOf(usb)));
    const QString sd = drive(QStringLiteral("SD"));
    ASSERT_TRUE(plugger->addFolderDrive(sd));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return recordingDevices(*map).first.contains(sd); }));
    {
        const auto [entries, index] = recordingDevices(*map);
        EXPECT_EQ(entries, listed());
        ASSERT_GT(index, 0);
        EXPECT_EQ(entries.at(index), usb) << "the chosen drive stays chosen";
    }

    ASSERT_TRUE(plugger->removeFolderDrive(usb));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !recordingDevices(*map).first.contains(usb); }));
    EXPECT_EQ(recordingDevices(*map), std::make_pair(listed(), 0)) << "a drive that went is no longer the target";
    ASSERT_TRUE(plugger->removeFolderDrive(sd));
}

// A drive being ejected is not offered for recording, from the moment its
// ejection starts (on the ejection's own thread) until it is over.
TEST_F(DriveHotPlugTest, ADriveBeingEjectedIsNotOfferedForRecording)
{
    DevicesController* devices = controller->devicesControllerPtr();
    ASSERT_TRUE(devices);
    const QString usb = drive(QStringLiteral("USB"));
    const QString sd = drive(QStringLiteral("SD"));
    ASSERT_TRUE(plugger->addFolderDrive(usb));
    ASSERT_TRUE(plugger->addFolderDrive(sd));
    ASSERT_TRUE(testsupport::pumpUntil([&] {
        const QStringList entries = recordingDevices(*map).first;
        return entries.contains(usb) && entries.contains(sd);
    }));
    const ulvo::refptr<Property> property = map->findProperty("/Client/Librarian/DevicesController/RecordingDevices");
    auto* list = qobject_cast<StringListTranslator*>(property->translator().get());
    ASSERT_TRUE(list);
    list->setCurrentIdx(static_cast<int>(recordingDevices(*map).first.indexOf(usb)));

    std::thread ejection([&] { devices->setDeviceBeingEjected(usb + QStringLiteral("/Music"), true); });
    ejection.join();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !recordingDevices(*map).first.contains(usb); }));
    {
        const auto [entries, index] = recordingDevices(*map);
        EXPECT_TRUE(entries.contains(sd)) << "the other drive stays on offer";
        EXPECT_EQ(index, 0) << "the drive going away is no longer the target";
    }

    devices->setDeviceBeingEjected(usb, false);
    EXPECT_TRUE(recordingDevices(*map).first.contains(usb)) << "offered again once the ejection is over";
    EXPECT_EQ(recordingDevices(*map).second, 0);
    ASSERT_TRUE(plugger->removeFolderDrive(usb));
    ASSERT_TRUE(plugger->removeFolderDrive(sd));
}
