// A packing job's drive locks in the job controller's bookkeeping: one
// registration per drive while any of its paths is locked.
#include "export/packtracksjob.h"

#include "jobs/framework/jobcontroller.h"

#include "library/librarycontrol/devicescontroller.h"
#include "library/preferences/librarypreferences.h"

#include "state/statemap.h"
#include "state/translator.h"

#include "testsupport/tempfolder.h"

#include "ulvo/pathutils.h"

#include <QDir>
#include <QSharedPointer>

#include <gtest/gtest.h>

namespace
{

class LockingJob : public PackTracksJob
{
public:
    using AbstractPackingJob::lockResource;
    using AbstractPackingJob::releaseResource;
    using AbstractPackingJob::releaseResources;
    using PackTracksJob::PackTracksJob;
};

TEST(PackingLocksTest, ADriveStaysInUseUntilItsLastPathIsReleased)
{
    testsupport::TempFolder folder;
    QDir(folder.path()).mkpath("Drives/USB");
    QDir(folder.path()).mkpath("Drives/USB1");
    ulvoUtils::path::setAdditionalDeviceRoots({ folder.file("Drives") });
    ulvo::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
    map->captureIdleThreadId();
    const LibraryPreferences preferences(map.get());
    ulvo::refptr<JobController> controller(new JobController(nullptr, map.get()));
    {
        auto job = QSharedPointer<LockingJob>::create(
            std::shared_ptr<librarian::Librarian>(), folder.file("Drives/USB"), map.get(), preferences);
        job->setResourceLockInterface(controller.get());
        const QString usb = folder.file("Drives/USB");
        const QString twin = folder.file("Drives/USB1");

        job->lockResource(usb + "/a.mp3");
        job->lockResource(usb + "/b.mp3");
        EXPECT_TRUE(controller->isDriveInUse(usb));
        EXPECT_FALSE(controller->isDriveInUse(twin));
        job->releaseResource(usb + "/a.mp3");
        EXPECT_TRUE(controller->isDriveInUse(usb));
        // A path never locked changes nothing.
        job->releaseResource(usb + "/other.mp3");
        EXPECT_TRUE(controller->isDriveInUse(usb));
        job->releaseResource(usb + "/b.mp3");
        EXPECT_FALSE(controller->isDriveInUse(usb));

        job->lockResource(usb + "/a.mp3");
        job->lockResource(twin + "/a.mp3");
        job->releaseResources();
        EXPECT_FALSE(controller->isDriveInUse(usb));
        EXPECT_FALSE(controller->isDriveInUse(twin));
    }
    ulvoUtils::path::setAdditionalDeviceRoots({});
}

TEST(PackingLocksTest, ADriveBeingEjectedIsNotItsTwin)
{
    testsupport::TempFolder folder;
    QDir(folder.path()).mkpath("Drives/USB");
    QDir(folder.path()).mkpath("Drives/USB1");
    ulvoUtils::path::setAdditionalDeviceRoots({ folder.file("Drives") });
    DevicesController devices;
    devices.setDeviceBeingEjected(folder.file("Drives/USB"), true);
    EXPECT_TRUE(devices.isDeviceBeingEjected(folder.file("Drives/USB")));
    EXPECT_TRUE(devices.isDeviceBeingEjected(folder.file("Drives/USB/Korvel Library/Music/a.mp3")));
    EXPECT_FALSE(devices.isDeviceBeingEjected(folder.file("Drives/USB1")));
    EXPECT_FALSE(devices.isDeviceBeingEjected(folder.file("Drives/USB1/a.mp3")));
    ulvoUtils::path::setAdditionalDeviceRoots({});
}

} // namespace
