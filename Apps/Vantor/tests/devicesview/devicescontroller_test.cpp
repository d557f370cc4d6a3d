// The devices controller on a state map of its own, without a librarian:
// what it decides from its device list and the job controller's drive
// bookkeeping, the ejection marks, the system's unmount vote and the
// version file it writes.

#include "library/librarycontrol/devicemodel.h"
#include "library/librarycontrol/devicescontroller.h"

#include "jobs/framework/jobcontroller.h"

#include "network/nfs/ulvonfs.h"

#include "state/statemap.h"
#include "state/translators/bytearraytranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/twostatetranslator.h"

#include "testsupport/logcapture.h"
#include "testsupport/tempfolder.h"

#include "ulvo/pathutils.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>

#include <ThreadWeaver/Job>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{

class NoWork : public ThreadWeaver::Job
{
protected:
    void run(ThreadWeaver::JobPointer, ThreadWeaver::Thread*) override { }
};

class DevicesControllerTest : public ::testing::Test
{
protected:
    DevicesControllerTest()
        : map(new StateMap(new TranslatorFactory, nullptr, true))
    {
        map->captureIdleThreadId();
        ulvoUtils::path::setAdditionalDeviceRoots({ folder.path() });
        jobs = ulvo::refptr<JobController>(new JobController(nullptr, map.get()));
        devices = std::make_unique<DevicesController>(
            nullptr, map.get(), nullptr, nullptr, ulvo::weakptr<JobController>(jobs.get()), ulvo::refptr<ulvoNfs>());
        DevicesController::BlockerSources sources;
        sources.stateMap = map.get();
        sources.jobController = jobs;
        devices->setBlockerSources(sources);
    }
    ~DevicesControllerTest() override
    {
        devices.reset();
        ulvoUtils::path::setAdditionalDeviceRoots({});
    }

    QString drive(const QString& name) const
    {
        const QString path = folder.file(name);
        QDir().mkpath(path + "/Korvel Library");
        return path;
    }
    void list(const QStringList& names, bool readOnly = false)
    {
        QVector<DeviceModel::DriveFacts> drives;
        for (const QString& name : names) {
            DeviceModel::DriveFacts facts;
            facts.path = name.startsWith(QLatin1String("net://")) ? name : drive(name);
            facts.name = name.section(QLatin1Char('/'), -1);
            facts.type = name.startsWith(QLatin1String("SD")) ? 2 : 1;
            facts.readOnly = readOnly;
            facts.ejectable = true;
            drives.append(facts);
        }
        (void)devices->deviceModel()->updateLocalDrives(drives);
        devices->updateIsMediaConnected();
        devices->updateRecordingDevices();
    }
    QString text(const char* name) const
    {
        const ulvo::refptr<Property> property = map->findProperty(std::string("/DevicesController/") + name);
        return property && property->translator() ? property->translator()->string() : QString();
    }
    bool on(const char* name) const
    {
        const ulvo::refptr<Property> property = map->findProperty(std::string("/DevicesController/") + name);
        return property && TwoStateTranslator::getStateFromState(property->state());
    }

    testsupport::TempFolder folder;
    ulvo::refptr<StateMap> map;
    ulvo::refptr<JobController> jobs;
    std::unique_ptr<DevicesController> devices;
};

TEST_F(DevicesControllerTest, AJobOnADriveBlocksThatDriveAloneAndOneOnEveryDriveBlocksAll)
{
    const QString usb = drive("USB");
    const QString usb1 = drive("USB1");
    const ThreadWeaver::JobPointer packing(new NoWork);
    jobs->jobUsingDrive(packing, usb);
    EXPECT_EQ(devices->isDeviceBlocked(usb), DevicesController::kUsedByJob);
    EXPECT_EQ(devices->isDeviceBlocked(usb + "/Korvel Library/Music/a.mp3"), DevicesController::kUsedByJob);
    EXPECT_EQ(devices->isDeviceBlocked(usb1), 0) << "a drive whose name only starts alike";
    jobs->jobDoneUsingDrive(packing, usb);
    EXPECT_EQ(devices->isDeviceBlocked(usb), 0);

    jobs->jobUsingAllDrives(packing);
    EXPECT_EQ(devices->isDeviceBlocked(usb1), DevicesController::kUsedByJob);
    jobs->jobDoneUsingAllDrives(packing);
}

TEST_F(DevicesControllerTest, RecordingBlocksOnlyTheChosenTargetWhileTheRecorderRuns)
{
    list({ "USB", "SD" });
    const ulvo::refptr<Property> recorder = map->registerProperty("/Engine/Mixer/Main/Recorder/Active",
        TwoStateTranslator::createInitialState(false, false, "Off", "On", true), true);
    const ulvo::refptr<Property> targets = map->findProperty("/DevicesController/RecordingDevices");
    ASSERT_TRUE(targets);
    auto* list = qobject_cast<StringListTranslator*>(targets->translator().get());
    ASSERT_TRUE(list);
    EXPECT_EQ(list->getQStringList(), (QStringList { "NO DEVICE", folder.file("SD"), folder.file("USB") }));
    list->setString(folder.file("USB"));
    devices->updateRecordingDevices();
    EXPECT_EQ(devices->isDeviceBlocked(folder.file("USB")), 0) << "the recorder is off";
    qobject_cast<TwoStateTranslator*>(recorder->translator().get())->toggle(true);
    EXPECT_EQ(devices->isDeviceBlocked(folder.file("USB")), DevicesController::kRecordedTo);
    EXPECT_EQ(devices->isDeviceBlocked(folder.file("SD")), 0);
    EXPECT_TRUE(on("HasUsbDeviceConnected"));
    EXPECT_TRUE(on("HasSDCardConnected"));
}

TEST_F(DevicesControllerTest, APathCountsAsEjectedOnTheDriveOrBelowItAfterASlash)
{
    const QString usb = drive("USB");
    EXPECT_FALSE(devices->isDeviceBeingEjected(usb));
    devices->setDeviceBeingEjected(usb, true);
    EXPECT_TRUE(devices->isDeviceBeingEjected(usb));
    EXPECT_TRUE(devices->isDeviceBeingEjected(usb + "/Korvel Library/Music/a.mp3"));
    EXPECT_FALSE(devices->isDeviceBeingEjected(folder.file("USB1/a.mp3")));
    EXPECT_FALSE(devices->isDeviceBeingEjected(folder.file("usb/a.mp3"))) << "compared case-sensitively";
    devices->setDeviceBeingEjected(usb, false);
    EXPECT_FALSE(devices->isDeviceBeingEjected(usb + "/a.mp3"));
}

TEST_F(DevicesControllerTest, TheUnmountVoteIsRefusedOnTheControllersThreadAndBoundedElsewhere)
{
    list({ "USB" });
    EXPECT_FALSE(devices->notifyDeviceEjectionRequested(folder.file("USB")));
    // No eject job can be made here: the start fails, and without a
    // librarian the library counts as holding the drive.
    std::atomic<bool> answer { true };
    std::atomic<bool> done { false };
    QElapsedTimer took;
    took.start();
    std::thread system([&] {
        answer = devices->notifyDeviceEjectionRequested(folder.file("USB"));
        done = true;
    });
    while (!done && took.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    system.join();
    EXPECT_FALSE(answer);
    EXPECT_LT(took.elapsed(), 6000) << "the vote waits at most 5 s";
}

TEST_F(DevicesControllerTest, TheFeedGoesToLocalRowsOnlyAndAnEmptyFeedIsNoSuccess)
{
    testsupport::LogCapture log;
    const QString usb = drive("USB");
    EXPECT_TRUE(DevicesController::writeUpdatesXMLToDevice("<feed/>", usb));
    QFile version(usb + "/Korvel Library/version");
    ASSERT_TRUE(version.open(QIODevice::ReadOnly));
    EXPECT_EQ(version.readAll(), QByteArray("<feed/>"));
    version.close();

    EXPECT_FALSE(DevicesController::writeUpdatesXMLToDevice(QByteArray(""), usb));
    EXPECT_TRUE(QFileInfo::exists(usb + "/Korvel Library/version"));
    EXPECT_EQ(QFileInfo(usb + "/Korvel Library/version").size(), 0);
    EXPECT_FALSE(DevicesController::writeUpdatesXMLToDevice(QByteArray(), usb)) << "no feed";
    QDir().mkpath(folder.file("Bare"));
    EXPECT_FALSE(DevicesController::writeUpdatesXMLToDevice("<feed/>", folder.file("Bare")));
    EXPECT_FALSE(QFileInfo::exists(folder.file("Bare/Korvel Library"))) << "the library folder is not made";
    bool warned = false;
    for (const testsupport::LogCapture::Entry& entry : log.entries())
        warned = warned || entry.text.contains("unable to write version file");
    EXPECT_TRUE(warned);
}

TEST_F(DevicesControllerTest, TheDeviceListsFollowTheRowsWithNothingCurrent)
{
    list({});
    EXPECT_EQ(text("Devices"), QString());
    EXPECT_EQ(text("RecordingDevices"), QStringLiteral("NO DEVICE"));
    list({ "USB", "SD" }, true);
    const ulvo::refptr<Property> property = map->findProperty("/DevicesController/Devices");
    ASSERT_TRUE(property);
    EXPECT_EQ(StringListTranslatorUtils::currentIndexFromState(property->state()), -1);
    EXPECT_EQ(qobject_cast<StringListTranslator*>(property->translator().get())->getQStringList(),
        (QStringList { folder.file("SD"), folder.file("USB") }));
    EXPECT_EQ(text("RecordingDevices"), QStringLiteral("NO DEVICE")) << "read-only drives take no recording";
}

TEST_F(DevicesControllerTest, AFailedUpgradeLeavesTheDriveUnselectableAndUnopenedUntilFoundAnew)
{
    list({ "USB", "SD" });
    QSignalSpy migrating(devices.get(), &DevicesController::isMigratingChanged);
    devices->deviceAboutToMigrate(folder.file("USB"));
    devices->deviceAboutToMigrate(folder.file("USB"));
    devices->deviceAboutToMigrate(folder.file("SD"));
    EXPECT_EQ(devices->migratingDrives(), (QStringList { "SD", "USB" }));
    // From a job thread: handled on the controller's.
    std::thread([&] { devices->deviceMigrationFailed(folder.file("USB")); }).join();
    devices->deviceMigrated(folder.file("SD"));
    QCoreApplication::processEvents();
    EXPECT_FALSE(devices->isDeviceMigrated(folder.file("USB")));
    EXPECT_TRUE(devices->isDeviceMigrated(folder.file("SD")));
    EXPECT_FALSE(devices->isMigrating());
    EXPECT_EQ(migrating.count(), 2);
    const QModelIndex usb = devices->getDeviceModelIndexByPath(folder.file("USB"));
    EXPECT_FALSE(devices->deviceModel()->data(usb, DeviceModel::IsMigratingRole).toBool());
    devices->changeCurrentDevice(folder.file("USB"));
    EXPECT_FALSE(on("IsSelectingDevice")) << "nothing to switch to";
    EXPECT_FALSE(jobs->hasJobs());
    EXPECT_EQ(devices->unopenedDrives(), QStringList { folder.file("USB") });

    // Found anew, its library opened; failed again, then pulled out.
    QSignalSpy unopened(devices.get(), &DevicesController::unopenedDrivesChanged);
    devices->deviceAboutToMigrate(folder.file("USB"));
    devices->deviceMigrated(folder.file("USB"));
    EXPECT_TRUE(devices->unopenedDrives().isEmpty());
    devices->deviceMigrationFailed(folder.file("USB"));
    EXPECT_EQ(devices->unopenedDrives(), QStringList { folder.file("USB") });
    std::thread([&] { devices->removeDeviceFromMigratingDevices(folder.file("USB")); }).join();
    QCoreApplication::processEvents();
    EXPECT_TRUE(devices->unopenedDrives().isEmpty());
    EXPECT_EQ(unopened.count(), 3);
}

} // namespace
