#include "audiofiles.h"
#include "ejectionfixture.h"

#include "libjobs/ejection/ejectionobservers.h"

#include "library/libraryaccess/asynchronouslibrarianrunner.h"
#include "library/librarycontrol/collectionroles.h"
#include "library/librarycontrol/kepttagjournal.h"
#include "library/librarycontrol/peerejectiongate.h"
#include "library/librarycontrol/zoneplayerinterface.h"

#include "trackdata/metadata/metadatareader.h"

#include "jobs/framework/driveuseguard.h"

#include "librarian/facade/device.h"

#include "testsupport/logcapture.h"

#include "ulvo/filelock.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QSignalSpy>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <optional>

namespace
{

using libjobstest::EjectionTest;
using libjobstest::RecordingClock;
using Status = ThreadWeaver::JobInterface::Status;
using namespace std::chrono_literals;

// A zone player that plays one path until it is given an empty collection.
class ZonePlayerStandIn : public ZonePlayerInterface
{
public:
    QString currentTrackPath() const override
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_path;
    }
    void setCurrentTrackPath(const QString& path)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_path = path;
    }
    void setEmptyCollection() override { setCurrentTrackPath(QString()); }

private:
    mutable std::mutex m_mutex;
    QString m_path;
};

std::string devicesProperty(const char* name)
{
    return std::string("/Client/Librarian/DevicesController/") + name;
}

TEST_F(EjectionTest, IdleDriveIsReleasedAndUnmountedOnceAndThePropertiesReset)
{
    map->registerProperty(devicesProperty("CurrentDevice"),
        StringTranslator::createInitialState(driveRoot("Drive2").toStdString() + "/Music", false), true);
    start();
    ASSERT_TRUE(finished());
    EXPECT_EQ(status.load(), Status::Status_Success);
    EXPECT_EQ(messages, (QStringList { "Preparing ejection of Drive", "Ejecting Drive" }));
    EXPECT_FALSE(libraryHasDrive());
    EXPECT_EQ(events.count("7 " + driveRoot()), 1);
    EXPECT_EQ(hotPlugger->drivePaths(), QStringList { driveRoot("Drive2") });
    EXPECT_FALSE(isOn(devicesProperty("EjectionInProgress")));
    EXPECT_EQ(text(devicesProperty("NameOfDeviceBeingEjected")), "");
    EXPECT_EQ(integer(devicesProperty("EjectionBlocker")), 0);
    EXPECT_FALSE(isOn(devicesProperty("EjectionFailed")));
    EXPECT_FALSE(isOn(devicesProperty("ForceEjection")));
    // Another drive stays the current device.
    EXPECT_EQ(text(devicesProperty("CurrentDevice")), driveRoot("Drive2") + "/Music");
    EXPECT_FALSE(reAttach.load());
}

TEST_F(EjectionTest, CurrentDeviceOnTheDriveIsCleared)
{
    map->registerProperty(
        devicesProperty("CurrentDevice"), StringTranslator::createInitialState(driveRoot().toStdString(), false), true);
    start();
    ASSERT_TRUE(finished());
    EXPECT_EQ(text(devicesProperty("CurrentDevice")), "");
}

TEST_F(EjectionTest, ReleaseOnlyNeverUnmounts)
{
    start(true);
    ASSERT_TRUE(finished());
    EXPECT_EQ(status.load(), Status::Status_Success);
    EXPECT_FALSE(libraryHasDrive());
    EXPECT_EQ(events.count("7 " + driveRoot()), 0);
    EXPECT_TRUE(hotPlugger->drivePaths().contains(driveRoot()));
}

TEST_F(EjectionTest, DeckOnTheDriveBlocksUntilForcedThenOnlyThatDeckUnloads)
{
    set("/Engine/Deck1/Track/TrackName", driveRoot() + "/a.mp3");
    set("/Engine/Deck2/Track/TrackName", driveRoot("Drive2") + "/a.mp3");
    RecordingClock clock;
    start(false, clock.clock());
    ASSERT_TRUE(testsupport::pumpUntil([&] { return integer(devicesProperty("EjectionBlocker")) == 1; }));
    EXPECT_TRUE(isOn(devicesProperty("EjectionInProgress")));
    EXPECT_EQ(text(devicesProperty("NameOfDeviceBeingEjected")), "Drive");
    EXPECT_TRUE(libraryHasDrive());
    EXPECT_FALSE(isOn("/Engine/Deck1/Unload"));

    setOn(devicesProperty("ForceEjection"), true);
    // The deck lets go of its track when told to unload.
    ASSERT_TRUE(testsupport::pumpUntil([&] {
        if (isOn("/Engine/Deck1/Unload") && !text("/Engine/Deck1/Track/TrackName").isEmpty())
            set("/Engine/Deck1/Track/TrackName", QString());
        return status.load() != -1;
    }));
    EXPECT_EQ(status.load(), Status::Status_Success);
    EXPECT_TRUE(isOn("/Engine/Deck1/Unload"));
    EXPECT_FALSE(isOn("/Engine/Deck2/Unload"));
    EXPECT_FALSE(isOn(devicesProperty("ForceEjection")));
}

TEST_F(EjectionTest, ForcedStopEmptiesTheZonePlayerOnlyWhenItPlaysFromTheDrive)
{
    ZonePlayerStandIn zonePlayer;
    controller->setZonePlayerController(&zonePlayer);
    DevicesController::BlockerSources sources;
    sources.zonePlayer = &zonePlayer;
    devices.setBlockerSources(sources);
    zonePlayer.setCurrentTrackPath(driveRoot("Drive2") + "/b.mp3");
    EXPECT_EQ(devices.isDeviceBlocked(driveRoot()), 0);

    zonePlayer.setCurrentTrackPath(driveRoot() + "/a.mp3");
    RecordingClock clock;
    start(false, clock.clock());
    ASSERT_TRUE(testsupport::pumpUntil([&] { return integer(devicesProperty("EjectionBlocker")) == 1; }));
    EXPECT_EQ(zonePlayer.currentTrackPath(), driveRoot() + "/a.mp3");
    setOn(devicesProperty("ForceEjection"), true);
    ASSERT_TRUE(finished());
    EXPECT_EQ(status.load(), Status::Status_Success);
    EXPECT_TRUE(zonePlayer.currentTrackPath().isEmpty());
    controller->setZonePlayerController(nullptr);
}

TEST_F(EjectionTest, ThirtyRefusalsGiveUpUntilAbortedAlsoWithoutDevicesController)
{
    controller->setDevicesController(nullptr);
    hotPlugger->setFolderDriveRefusesUnmount(driveRoot(), true);
    RecordingClock clock;
    EjectDriveJob* job = start(false, clock.clock());
    ASSERT_TRUE(testsupport::pumpUntil([&] { return isOn(devicesProperty("EjectionFailed")); }));
    // The reason is there before the failure is announced.
    EXPECT_EQ(text(devicesProperty("EjectionFailureReason")), "The drive refused to be unmounted.");
    EXPECT_EQ(events.count("failed " + driveRoot()), 30);
    EXPECT_EQ(clock.count(EjectDriveJob::kRetryPause), 29);
    // The library is given back just after the failure is announced.
    EXPECT_TRUE(testsupport::pumpUntil([&] { return libraryHasDrive(); })) << "the drive's library is attached again";
    EXPECT_EQ(status.load(), -1);

    jobs->abortAndDequeueJob(job);
    ASSERT_TRUE(finished());
    EXPECT_EQ(status.load(), Status::Status_Aborted);
    EXPECT_TRUE(reAttach.load());
    EXPECT_EQ(events.count("failed " + driveRoot()), 30);
    EXPECT_FALSE(isOn(devicesProperty("EjectionFailed")));
    EXPECT_EQ(text(devicesProperty("EjectionFailureReason")), "");
    EXPECT_TRUE(libraryHasDrive());
}

// While a networked player ejects a drive the library refuses to let go of
// one here (PeerEjectionGate::kHoldBack from the announcement): each refusal
// is tried again after a pause, and the release that goes through ends in the
// unmount.
TEST_F(EjectionTest, ARefusedReleaseIsTriedAgainAndKeepsTheDriveAsItWasUntilItGoesThrough)
{
    // The gate's time moves with the job's pauses between tries alone.
    const auto made = std::chrono::steady_clock::now();
    std::atomic<long long> waited { 0 };
    controller->setPeerEjectionGate(std::make_shared<PeerEjectionGate>(
        [made, &waited] { return made + std::chrono::milliseconds(waited.load()); }));
    RecordingClock clock;
    clock.onPause = [&waited](std::chrono::milliseconds pause) {
        if (pause == EjectDriveJob::kRetryPause)
            waited += pause.count();
    };
    start(false, clock.clock());
    ASSERT_TRUE(finished());
    EXPECT_EQ(status.load(), Status::Status_Success);
    // Refused at 0 and 1000 ms, let go at 2000 ms.
    EXPECT_EQ(clock.count(EjectDriveJob::kRetryPause), 2);
    EXPECT_FALSE(libraryHasDrive());
    EXPECT_EQ(events.count("7 " + driveRoot()), 1);
}

// Refused round after round, the ejection gives up as a refused unmount does:
// "EjectionFailed" on with who holds the drive, which stays in use, its
// library open and never asked to unmount. Ended by the user, it leaves the
// drive as it was, and a later ejection goes through.
TEST_F(EjectionTest, AReleaseRefusedForGoodEndsFailedSayingWhoHoldsTheDriveWhichStaysInUse)
{
    const auto made = std::chrono::steady_clock::now();
    std::atomic<long long> later { 0 };
    controller->setPeerEjectionGate(
        std::make_shared<PeerEjectionGate>([made, &later] { return made + std::chrono::milliseconds(later.load()); }));
    // The system's own ejection (release only) gives up alike.
    int tracks = 0;
    for (const bool releaseOnly : { true, false }) {
        SCOPED_TRACE(releaseOnly ? "release only" : "release and unmount");
        status = -1;
        RecordingClock clock;
        EjectDriveJob* job = start(releaseOnly, clock.clock());
        ASSERT_TRUE(testsupport::pumpUntil([&] { return isOn(devicesProperty("EjectionFailed")); }));
        EXPECT_EQ(text(devicesProperty("EjectionFailureReason")),
            "A player on the network is still ejecting one of its drives.");
        const int pauses = EjectDriveJob::kReleaseRounds * (EjectDriveJob::kReleaseAttempts - 1);
        EXPECT_EQ(clock.count(EjectDriveJob::kRetryPause), pauses);
        EXPECT_EQ(status.load(), -1) << "the box tells of the failure until the user ends the ejection";
        EXPECT_TRUE(isOn(devicesProperty("EjectionInProgress")));
        // In use while the box is shown.
        EXPECT_TRUE(libraryHasDrive());
        EXPECT_FALSE(devices.isDeviceBeingEjected(driveRoot()));
        EXPECT_TRUE(addTrack("shown" + std::to_string(tracks++) + ".mp3"))
            << "the drive's library is written while the failure is shown";

        jobs->abortAndDequeueJob(job);
        ASSERT_TRUE(finished());
        EXPECT_EQ(status.load(), Status::Status_Aborted);
        EXPECT_TRUE(reAttach.load());
        EXPECT_EQ(clock.count(EjectDriveJob::kRetryPause), pauses) << "no release is tried once it gave up";
        const std::shared_ptr<librarian::Device> device = librarian->getDeviceByPath(drive());
        ASSERT_TRUE(device);
        EXPECT_TRUE(device->getDatabase(librarian::NormalDatabase));
        EXPECT_FALSE(devices.isDeviceBeingEjected(driveRoot()));
        EXPECT_EQ(events.count("7 " + driveRoot()), 0);
        EXPECT_EQ(events.count("failed " + driveRoot()), 0);
        EXPECT_TRUE(hotPlugger->drivePaths().contains(driveRoot()));
        EXPECT_FALSE(isOn(devicesProperty("EjectionInProgress")));
        EXPECT_FALSE(isOn(devicesProperty("EjectionFailed")));
        EXPECT_EQ(text(devicesProperty("EjectionFailureReason")), "");
        EXPECT_TRUE(addTrack("after" + std::to_string(tracks++) + ".mp3"))
            << "the drive's library is written as before";
        EXPECT_EQ(query("m.db", "SELECT count(*) FROM Track"), std::to_string(tracks));
    }

    // The networked player is done: the next ejection goes through.
    later = PeerEjectionGate::kHoldBack.count();
    status = -1;
    start(false, RecordingClock().clock());
    ASSERT_TRUE(finished());
    EXPECT_EQ(status.load(), Status::Status_Success);
    EXPECT_FALSE(libraryHasDrive());
    EXPECT_EQ(events.count("7 " + driveRoot()), 1);
}

// The files below `folder`, a line each: a library file by its name, any
// other with a digest of its bytes. A library's bytes are not compared: its
// opening rewrites the header's change counter though no row changes.
std::string filesBelow(const QString& folder)
{
    std::map<QString, QByteArray> files;
    for (QDirIterator entry(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); entry.hasNext();) {
        QFile file(entry.next());
        const QString name = file.fileName().mid(folder.size());
        if (name.endsWith(QLatin1String("-journal")))
            continue; // SQLite's own, there while the library is open
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        files[name] = name.endsWith(QLatin1String(".db"))
            ? QByteArray()
            : QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1).toHex();
    }
    std::string lines;
    for (const auto& [name, digest] : files)
        lines += name.toStdString() + " " + digest.toStdString() + "\n";
    return lines;
}

// The drive that did not unmount is as before: its library open and read,
// its files as they were, and a write to it goes through.
TEST_F(EjectionTest, ADriveThatDidNotUnmountHasItsLibraryBackAsBefore)
{
    ASSERT_TRUE(addTrack("a.mp3"));
    // What the drive's library holds: its tables' row counts and its tracks.
    const auto contents = [&] {
        std::string held;
        for (const char* name : { "m.db", "p.db" }) {
            const std::string tables = query(name,
                "SELECT group_concat(name, ' ') FROM (SELECT name FROM sqlite_master WHERE type = 'table' "
                "ORDER BY name)");
            held += std::string(name) + ":";
            for (const QString& table : QString::fromStdString(tables).split(' ', Qt::SkipEmptyParts))
                held += " " + table.toStdString() + "="
                    + query(name, "SELECT count(*) FROM \"" + table.toStdString() + "\"");
            held += "\n";
        }
        return held + query("m.db", "SELECT group_concat(path || ' ' || filename, ', ') FROM Track");
    };
    const std::string before = filesBelow(driveRoot());
    const std::string held = contents();
    ASSERT_NE(held.find("../a.mp3 a.mp3"), std::string::npos) << held;
    hotPlugger->setFolderDriveRefusesUnmount(driveRoot(), true);
    RecordingClock clock;
    EjectDriveJob* job = start(false, clock.clock());
    ASSERT_TRUE(testsupport::pumpUntil([&] { return isOn(devicesProperty("EjectionFailed")); }));
    const auto libraryOpen = [&] {
        const std::shared_ptr<librarian::Device> device = librarian->getDeviceByPath(drive());
        return device && device->getDatabase(librarian::NormalDatabase) != nullptr;
    };
    // Back while the box tells of the failure, and after its Ok.
    EXPECT_TRUE(testsupport::pumpUntil(libraryOpen)) << "the drive's library is open again";
    jobs->abortAndDequeueJob(job);
    ASSERT_TRUE(finished());
    EXPECT_EQ(status.load(), Status::Status_Aborted);
    ASSERT_TRUE(libraryOpen());
    EXPECT_FALSE(devices.isDeviceBeingEjected(driveRoot()));
    EXPECT_EQ(filesBelow(driveRoot()), before);
    EXPECT_EQ(contents(), held);

    const std::shared_ptr<librarian::Track> kept = librarian->findTrackByPath(file("a.mp3"));
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->_filename.getValue(), "a.mp3");
    EXPECT_EQ(librarian->getDatabaseForFilePath(file("a.mp3")),
        librarian->getDeviceByPath(drive())->getDatabase(librarian::NormalDatabase));
    ASSERT_TRUE(addTrack("b.mp3"));
    EXPECT_EQ(query("m.db", "SELECT count(*) FROM Track"), "2");
}

// Another observer of the drives votes against every unmount: the failure
// names that, not the drive.
TEST_F(EjectionTest, AVetoOnEveryUnmountIsTheFailuresReason)
{
    struct Veto : testsupport::HotPlugRecorder {
        bool notifyDeviceEjectionRequested(const QString&) override { return false; }
    } veto;
    hotPlugger->addObserver(&veto);
    RecordingClock clock;
    EjectDriveJob* job = start(false, clock.clock());
    ASSERT_TRUE(testsupport::pumpUntil([&] { return isOn(devicesProperty("EjectionFailed")); }));
    EXPECT_EQ(text(devicesProperty("EjectionFailureReason")), "It is still in use in this program.");
    EXPECT_EQ(veto.reasons().size(), 30);
    EXPECT_EQ(veto.reasons().filter("It is still in use in this program.").size(), 30);
    jobs->abortAndDequeueJob(job);
    ASSERT_TRUE(finished());
    hotPlugger->removeObserver(&veto);
    EXPECT_EQ(text(devicesProperty("EjectionFailureReason")), "");
    EXPECT_TRUE(hotPlugger->drivePaths().contains(driveRoot()));
}

TEST_F(EjectionTest, AbortWhileBlockedReAttaches)
{
    set("/Engine/Deck2/Track/TrackName", driveRoot() + "/b.mp3");
    RecordingClock clock;
    EjectDriveJob* job = start(false, clock.clock());
    ASSERT_TRUE(testsupport::pumpUntil([&] { return integer(devicesProperty("EjectionBlocker")) == 1; }));
    jobs->abortAndDequeueJob(job);
    ASSERT_TRUE(finished());
    EXPECT_EQ(status.load(), Status::Status_Aborted);
    EXPECT_TRUE(reAttach.load());
    EXPECT_TRUE(libraryHasDrive());
}

TEST_F(EjectionTest, DrivePulledWhileWaitingEndsTheJob)
{
    set("/Engine/Deck1/Track/TrackName", driveRoot() + "/a.mp3");
    RecordingClock clock;
    start(false, clock.clock());
    ASSERT_TRUE(testsupport::pumpUntil([&] { return integer(devicesProperty("EjectionBlocker")) == 1; }));
    ASSERT_TRUE(hotPlugger->removeFolderDrive(driveRoot()));
    ASSERT_TRUE(finished());
    EXPECT_EQ(status.load(), Status::Status_Failed);
    EXPECT_FALSE(reAttach.load());
    EXPECT_TRUE(isOn("/Engine/Deck1/Unload")) << "the drive's users are stopped";
    EXPECT_FALSE(isOn(devicesProperty("EjectionInProgress")));
}

TEST_F(EjectionTest, DrivePulledBetweenUnmountAttemptsIsAnImproperEjection)
{
    hotPlugger->setFolderDriveRefusesUnmount(driveRoot(), true);
    RecordingClock clock;
    clock.onPause = [this](std::chrono::milliseconds) { hotPlugger->removeFolderDrive(driveRoot()); };
    start(false, clock.clock());
    ASSERT_TRUE(finished());
    EXPECT_EQ(status.load(), Status::Status_Failed);
    EXPECT_EQ(events.count("failed " + driveRoot()), 1);
    EXPECT_TRUE(controller->deviceEjectedImproperly());
    EXPECT_FALSE(reAttach.load());
    EXPECT_FALSE(libraryHasDrive());
}

// A drive without a library open (a fresh one) pulled while it is ejected
// had nothing to damage: the ejection ends failed, and nothing says it was
// pulled out improperly.
TEST_F(EjectionTest, AFreshDrivePulledBetweenUnmountAttemptsIsNoImproperEjection)
{
    const QString fresh = driveRoot("Drive2");
    ASSERT_FALSE(controller->hasLibraryOpenForWriting(fresh));
    hotPlugger->setFolderDriveRefusesUnmount(fresh, true);
    RecordingClock clock;
    clock.onPause = [this, fresh](std::chrono::milliseconds) { hotPlugger->removeFolderDrive(fresh); };
    QSignalSpy improperly(controller.get(), &LibrarianController::deviceEjectedImproperlyChanged);
    start(false, clock.clock(), fresh);
    ASSERT_TRUE(finished());
    EXPECT_EQ(status.load(), Status::Status_Failed);
    EXPECT_EQ(events.count("failed " + fresh), 1);
    EXPECT_FALSE(controller->deviceEjectedImproperly());
    EXPECT_EQ(improperly.count(), 0);
    EXPECT_FALSE(reAttach.load());
    EXPECT_TRUE(libraryHasDrive()) << "the other drive's library stays";
    EXPECT_FALSE(QDir(fresh + "/Korvel Library").exists()) << "nothing was made on the drive";
}

// A library that no longer answers (its program closing) does not let go of
// the drive: round after round the release is refused, and the ejection
// gives up saying why, the drive kept with its library and never unmounted.
TEST_F(EjectionTest, AReleaseTheClosingLibraryCannotAnswerEndsFailedSayingSoAndKeepsTheDrive)
{
    controller->prepareExit();
    RecordingClock clock;
    EjectDriveJob* job = start(false, clock.clock());
    ASSERT_TRUE(testsupport::pumpUntil([&] { return isOn(devicesProperty("EjectionFailed")); }));
    EXPECT_EQ(text(devicesProperty("EjectionFailureReason")), "The program is closing.");
    EXPECT_EQ(
        clock.count(EjectDriveJob::kRetryPause), EjectDriveJob::kReleaseRounds * (EjectDriveJob::kReleaseAttempts - 1));
    EXPECT_TRUE(libraryHasDrive());
    EXPECT_EQ(events.count("7 " + driveRoot()), 0);
    jobs->abortAndDequeueJob(job);
    ASSERT_TRUE(finished());
    EXPECT_EQ(status.load(), Status::Status_Aborted);
    EXPECT_TRUE(libraryHasDrive());
    EXPECT_TRUE(hotPlugger->drivePaths().contains(driveRoot()));
    EXPECT_EQ(events.count("failed " + driveRoot()), 0);
}

TEST_F(EjectionTest, WithoutHotPluggerTheJobFailsAtOnceKeepingTheDrive)
{
    controller->setHotPlugger(nullptr);
    start();
    ASSERT_TRUE(finished());
    EXPECT_EQ(status.load(), Status::Status_Failed);
    EXPECT_TRUE(libraryHasDrive());
    EXPECT_FALSE(isOn(devicesProperty("EjectionInProgress")));
}

TEST_F(EjectionTest, QueuedLibrarySavesEndBeforeTheRelease)
{
    std::atomic<bool> go { false };
    std::atomic<int> savedWithLibrary { -1 };
    QThreadPool* saves = AsynchronousLibrarianRunner::getSavePool();
    saves->start([&] { testsupport::waitUntil([&] { return go.load(); }); });
    saves->start([&] { savedWithLibrary = libraryHasDrive() ? 1 : 0; });
    start();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return messages.contains("Ejecting Drive"); }));
    EXPECT_TRUE(libraryHasDrive());
    go = true;
    ASSERT_TRUE(finished());
    EXPECT_EQ(status.load(), Status::Status_Success);
    EXPECT_EQ(savedWithLibrary.load(), 1);
}

// Holds the library's save pool until let go, as a long save would. The
// held task shares its flag, so it may end after the holder went.
class HeldSavePool
{
public:
    HeldSavePool()
    {
        AsynchronousLibrarianRunner::getSavePool()->start(
            [go = m_go] { testsupport::waitUntil([&go] { return go->load(); }); });
    }
    ~HeldSavePool() { letGo(); }
    HeldSavePool(const HeldSavePool&) = delete;
    HeldSavePool& operator=(const HeldSavePool&) = delete;
    void letGo() { *m_go = true; }

private:
    const std::shared_ptr<std::atomic<bool>> m_go = std::make_shared<std::atomic<bool>>(false);
};

// Work outside the job queue that marked the drive in use (a kept tag write)
// holds the ejection as a job does: the forced stop asks it to stop, and the
// drive's library stays open until it lets go.
TEST_F(EjectionTest, ADriveUseOutsideTheQueueBlocksTheEjectionUntilItEnds)
{
    std::optional<DriveUseGuard> use;
    use.emplace(jobs.get(), driveRoot());
    RecordingClock clock;
    start(false, clock.clock());
    ASSERT_TRUE(testsupport::pumpUntil(
        [&] { return integer(devicesProperty("EjectionBlocker")) == DevicesController::kUsedByJob; }));
    setOn(devicesProperty("ForceEjection"), true);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return use->stopRequested(); }));
    expectTheReleaseOnlyAfter([&] { use.reset(); });
}

// A use that marked the drive just as the ejection passed its check of the
// drive's users still ends before the drive's library is closed.
TEST_F(EjectionTest, ADriveUseMarkedAsTheReleaseBeginsEndsBeforeTheRelease)
{
    std::atomic<bool> pausedWhileUsed { false };
    std::atomic<bool> used { false };
    RecordingClock clock;
    clock.onPause = [&](std::chrono::milliseconds duration) {
        if (duration == EjectDriveJob::kBlockerPoll && used.load())
            pausedWhileUsed = true;
    };
    HeldSavePool saves;
    start(false, clock.clock());
    ASSERT_TRUE(testsupport::pumpUntil([&] { return devices.isDeviceBeingEjected(driveRoot()); }));
    std::optional<DriveUseGuard> use;
    use.emplace(jobs.get(), driveRoot());
    used = true;
    saves.letGo();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return pausedWhileUsed.load(); }));
    expectTheReleaseOnlyAfter([&] { use.reset(); });
}

QString titleInTags(const QString& path)
{
    const auto file = std::make_shared<ulvoFileFactory>(false)->createFile(path.toStdString(), false);
    MetaData metaData;
    if (!file->open(ulvoFile::binary | ulvoFile::in) || !MetaDataReader::loadMetadata(file, metaData, 0))
        return QStringLiteral("<unreadable>");
    return metaData.text(MetaData::Title);
}

// Moves the drive's folder away when the hot plugger says the drive left, as
// a real drive's files leave their paths with its unmount. Follows the hot
// plugger for as long as it lives.
class FilesLeaveWithTheDrive : public ulvoDeviceHotPluggerObserver
{
public:
    FilesLeaveWithTheDrive(ulvoDeviceHotPlugger& plugger, QString root, QString away)
        : m_plugger(plugger)
        , m_root(std::move(root))
        , m_away(std::move(away))
    {
        m_plugger.addObserver(this);
    }
    ~FilesLeaveWithTheDrive() override { m_plugger.removeObserver(this); }
    FilesLeaveWithTheDrive(const FilesLeaveWithTheDrive&) = delete;
    FilesLeaveWithTheDrive& operator=(const FilesLeaveWithTheDrive&) = delete;
    void notifyDeviceChanged(int kind, const QString& path) override
    {
        if (kind == kStorageDeviceRemoved && path == m_root)
            m_moved = QDir().rename(m_root, m_away);
    }
    bool moved() const { return m_moved.load(); }

private:
    ulvoDeviceHotPlugger& m_plugger;
    const QString m_root;
    const QString m_away;
    std::atomic<bool> m_moved { false };
};

// A title kept for a file on the drive while a deck held it: the deck lets go
// while the drive is being ejected, and the edit waits (kept and journalled,
// no failure) instead of writing into a drive going away. It is written once
// the drive stays (the system refused the unmount) or, if the drive went,
// once it is back.
TEST_F(EjectionTest, AKeptTagOfTheDriveWaitsWhileTheDriveIsEjectedAndIsWrittenWhenItStaysOrComesBack)
{
    const testsupport::TempFolder state;
    for (const bool unmounts : { false, true }) {
        SCOPED_TRACE(unmounts ? "the drive unmounts" : "the drive refuses to unmount");
        if (!libraryHasDrive()) {
            ASSERT_TRUE(controller->addDevice(driveRoot()));
        }
        const std::string name = unmounts ? "gone.mp3" : "stays.mp3";
        const QString song = QString::fromStdString(file(name));
        ASSERT_TRUE(libjobstest::makeMp3(song, { "title=Before" }));
        const std::shared_ptr<librarian::Track> track = addTrack(name, false);
        ASSERT_TRUE(track);
        const QString journal = state.path() + "/kepttagedits.json";
        controller->keepTagEditsIn(journal);
        std::atomic<int> failures { 0 };
        const QMetaObject::Connection told = QObject::connect(
            controller.get(), &LibrarianController::fileMetaDataUpdated, [&](const QString&, int, bool ok) {
                if (!ok)
                    ++failures;
            });
        const testsupport::LogCapture log;

        const ulvo::refptr<ulvoFile> deck = librarian->getFileFactory()->createFile(song.toStdString(), false);
        ASSERT_TRUE(deck->open(ulvoFile::binary | ulvoFile::in));
        std::optional<ulvoFileLocker> playing;
        playing.emplace(deck, ulvoFileLock::Level::SHARED);
        controller->updateMetaDataAndTagWhenFree(
            track->getUniversalId(), CollectionRoles::Song, "After", song, MetaData::Title, "After");
        controller->waitForEdits();
        ASSERT_EQ(controller->deferredTagCount(), 1u);

        hotPlugger->setFolderDriveRefusesUnmount(driveRoot(), !unmounts);
        std::optional<FilesLeaveWithTheDrive> leaving;
        leaving.emplace(*hotPlugger, driveRoot(), driveRoot("Drive.away"));
        status = -1;
        RecordingClock clock;
        std::optional<HeldSavePool> saves;
        saves.emplace();
        EjectDriveJob* const job = start(false, clock.clock());
        ASSERT_TRUE(testsupport::pumpUntil([&] { return devices.isDeviceBeingEjected(driveRoot()); }));
        // The deck lets go of the file while the drive is being ejected.
        playing.reset();
        deck->close();
        controller->writeDeferredTags();
        controller->waitForEdits();
        EXPECT_EQ(controller->deferredTagCount(), 1u);
        EXPECT_EQ(titleInTags(song), "Before");
        EXPECT_EQ(KeptTagJournal::load(journal).edits.size(), 1u);
        saves.reset();

        if (unmounts) {
            ASSERT_TRUE(finished());
            EXPECT_EQ(status.load(), Status::Status_Success);
            ASSERT_TRUE(leaving->moved());
            leaving.reset();
            // Away: still kept, and nothing is written where the drive was.
            controller->writeDeferredTags();
            controller->waitForEdits();
            EXPECT_EQ(controller->deferredTagCount(), 1u);
            EXPECT_FALSE(QFileInfo::exists(song));
            EXPECT_EQ(KeptTagJournal::load(journal).edits.size(), 1u);
            // The drive comes back, and its library is opened as for a drive plugged in.
            ASSERT_TRUE(QDir().rename(driveRoot("Drive.away"), driveRoot()));
            ASSERT_TRUE(hotPlugger->addFolderDrive(driveRoot()));
            ASSERT_TRUE(controller->addDevice(driveRoot()));
        } else {
            // The drive is given back after the failure is told.
            ASSERT_TRUE(testsupport::pumpUntil([&] { return isOn(devicesProperty("EjectionFailed")); }));
            leaving.reset();
        }
        ASSERT_TRUE(testsupport::pumpUntil([&] { return controller->deferredTagCount() == 0; }));
        controller->waitForEdits();
        EXPECT_EQ(titleInTags(song), "After");
        EXPECT_FALSE(QFileInfo::exists(journal));
        EXPECT_EQ(failures.load(), 0);
        EXPECT_EQ(log.messages().filter("could not be written").size(), 0) << log.messages().join('\n').toStdString();
        QObject::disconnect(told);
        if (!unmounts) {
            jobs->abortAndDequeueJob(job);
            ASSERT_TRUE(finished());
            EXPECT_EQ(status.load(), Status::Status_Aborted);
        }
    }
}

TEST(EjectionObservers, UnmountWaitEndsOnOutcomeTimeOutOrAbort)
{
    const std::atomic<bool> noAbort { false };
    const std::atomic<bool> aborted { true };
    HotPlugObserver silent(QStringLiteral("/m/Drive"));
    EXPECT_EQ(silent.wait(10ms, noAbort), HotPlugObserver::Outcome::TimedOut);
    EXPECT_EQ(silent.wait(60s, aborted), HotPlugObserver::Outcome::Aborted);

    HotPlugObserver other(QStringLiteral("/m/Drive"));
    other.notifyDeviceChanged(ulvoDeviceHotPluggerObserver::kStorageDeviceRemoved, QStringLiteral("/m/Drive2"));
    EXPECT_EQ(other.wait(10ms, noAbort), HotPlugObserver::Outcome::TimedOut);
    other.notifyDeviceEjectionFailed(QStringLiteral("/m/Drive2"), QStringLiteral("Not this one."));
    EXPECT_EQ(other.wait(10ms, noAbort), HotPlugObserver::Outcome::TimedOut);
    other.notifyDeviceEjectionFailed(QStringLiteral("/m/Drive"), QStringLiteral("Target is busy"));
    EXPECT_EQ(other.wait(60s, noAbort), HotPlugObserver::Outcome::Failed);
    EXPECT_EQ(other.failure(), "Target is busy");

    HotPlugObserver done(QStringLiteral("/m/Drive"));
    done.notifyDeviceChanged(ulvoDeviceHotPluggerObserver::kStorageDeviceRemoved, QStringLiteral("/m/Drive"));
    EXPECT_EQ(done.wait(60s, noAbort), HotPlugObserver::Outcome::Unmounted);
}

TEST(EjectionObservers, RemovalDetectorHearsOnlyRemovalsOfItsDrive)
{
    struct Case {
        int kind;
        const char* path;
        bool removed;
    };
    const Case cases[] = {
        { 7, "/m/Drive", true },
        { 2, "/m/Drive", true },
        { 3, "/m/Drive", true },
        { 6, "/m/Drive", false },
        { 0, "/m/Drive", false },
        { 7, "/m/Drive2", false },
    };
    for (const Case& c : cases) {
        DeviceRemovalDetector detector(QStringLiteral("/m/Drive"));
        detector.notifyDeviceChanged(c.kind, QString::fromLatin1(c.path));
        EXPECT_EQ(detector.wasRemoved(), c.removed) << c.kind << " " << c.path;
    }
}

TEST(EjectionPaths, DriveTwoIsNotOnDrive)
{
    struct Case {
        const char* path;
        const char* root;
        bool on;
    };
    const Case cases[] = {
        { "/m/Drive/a.mp3", "/m/Drive", true },
        { "/m/Drive", "/m/Drive", true },
        { "/m/Drive2/a.mp3", "/m/Drive", false },
        { "/m/Drive2", "/m/Drive", false },
        { "/m/drive/a.mp3", "/m/Drive", false },
        { "", "/m/Drive", false },
        { "/m/Drive/a.mp3", "", false },
        { "/a.mp3", "/", true },
    };
    for (const Case& c : cases)
        EXPECT_EQ(LibrarianController::isPathSubPathOf(QString::fromLatin1(c.path), QString::fromLatin1(c.root)), c.on)
            << c.path << " on " << c.root;
}

TEST_F(EjectionTest, BlockerBitsNameTheDrivesUsers)
{
    EXPECT_EQ(devices.isDeviceBlocked(driveRoot()), 0);
    set("/Engine/Deck2/Track/TrackName", driveRoot("Drive2") + "/a.mp3");
    EXPECT_EQ(devices.isDeviceBlocked(driveRoot()), 0);
    EXPECT_EQ(devices.isDeviceBlocked(driveRoot("Drive2") + "/x"), DevicesController::kLoadedOnDeck);

    DevicesController::BlockerSources sources;
    sources.stateMap = map.get();
    sources.numberOfDecks = 2;
    sources.analysisUsesDrive = [this](const QString& root) { return root == driveRoot(); };
    sources.recordingDestination = [this] { return driveRoot() + "/Recordings"; };
    devices.setBlockerSources(sources);
    map->registerProperty("/Engine/Mixer/Main/Recorder/Active",
        TwoStateTranslator::createInitialState(true, false, "Off", "On", true), true);
    EXPECT_EQ(devices.isDeviceBlocked(driveRoot()), DevicesController::kAnalysed | DevicesController::kRecordedTo);
}

} // namespace
