#include "libjobs/devices/changecurrentdevicejob.h"

#include "libjobs/libraryjobconventions.h"

#include "library/libraryaccess/asynchronouslibrarianrunner.h"
#include "library/librarycontrol/devicescontroller.h"
#include "library/librarycontrol/librariancollectioncontroller.h"
#include "library/librarycontrol/librariancontroller.h"

#include "jobs/framework/jobcontroller.h"

#include "ulvo/logging.h"
#include "ulvo/pathutils.h"

#include <QElapsedTimer>
#include <QThread>
#include <QThreadPool>

namespace
{

// The kind of collection the browser shows while no device is read.
constexpr int kEmptyCollectionType = 6;

// Waits for the pool to run what it holds, looking at the abort flag in
// between; false on an abort.
bool waitForPool(QThreadPool& pool, const std::atomic<bool>& abort)
{
    const int slice = static_cast<int>(ChangeCurrentDeviceJob::kPollInterval.count());
    while (!pool.waitForDone(slice))
        if (abort)
            return false;
    return !abort;
}

} // namespace

ChangeCurrentDeviceJob::ChangeCurrentDeviceJob(
    QString currentDevicePath, QString newDevicePath, ulvo::weakptr<LibrarianController> librarianController)
    : m_currentDevicePath(std::move(currentDevicePath))
    , m_newDevicePath(std::move(newDevicePath))
    , m_librarianController(std::move(librarianController))
{
}

void ChangeCurrentDeviceJob::run(ThreadWeaver::JobPointer self, ThreadWeaver::Thread*)
{
    // Held until the switch is done.
    const ulvo::refptr<LibrarianController> controller = m_librarianController.lock();
    if (!controller) {
        setStatus(Status_Failed);
        return;
    }
    LibraryJobs::reportProgress(*this, self, LibraryJobs::kIndeterminateProgress);
    if (!waitForLibraryPools(self)) {
        setStatus(Status_Aborted);
        return;
    }
    if (!controller->devicesControllerPtr()) {
        setStatus(Status_Failed);
        return;
    }
    if (!stopJobsOnDrive(self, *controller)) {
        setStatus(shouldAbort(self) ? Status_Aborted : Status_Failed);
        return;
    }

    for (LibrarianCollectionController* collection :
        { controller->collectionController(), controller->preparelistController() })
        if (collection)
            collection->setEmptyCollection(kEmptyCollectionType);
    LibraryJobs::reportProgressMessage(*this, self, QStringLiteral("Switching"));
    const bool switched = controller->changeCurrentDevice(m_currentDevicePath, m_newDevicePath);
    setStatus(switched ? Status_Success : Status_Failed);
}

bool ChangeCurrentDeviceJob::waitForLibraryPools(const ThreadWeaver::JobPointer& self) const
{
    qCInfo(log_vantor) << "Waiting for threadpools to finish ...";
    QElapsedTimer timer;
    timer.start();
    const std::atomic<bool>& abort = shouldAbort(self);
    // Queued reads are dropped; every save, queued or running, runs to its end.
    AsynchronousLibrarianRunner::clearSavePool();
    if (!waitForPool(*AsynchronousLibrarianRunner::getSavePool(), abort))
        return false;
    qCDebug(log_vantor) << "* Single:" << timer.elapsed();
    if (!waitForPool(*QThreadPool::globalInstance(), abort))
        return false;
    qCDebug(log_vantor) << "* Multi:" << timer.elapsed();
    return true;
}

bool ChangeCurrentDeviceJob::stopJobsOnDrive(
    const ThreadWeaver::JobPointer& self, LibrarianController& controller) const
{
    const std::atomic<bool>& abort = shouldAbort(self);
    const auto blockedByJob = [&] {
        DevicesController* devices = controller.devicesControllerPtr();
        return devices && (devices->isDeviceBlocked(m_currentDevicePath) & DevicesController::kUsedByJob) != 0;
    };
    while (blockedByJob()) {
        if (abort)
            return false;
        if (const ulvo::refptr<JobController> jobs = controller.jobController()) {
            jobs->requestAbortJobsUsingDrive(ulvoUtils::path::getRootFromPath(m_currentDevicePath));
            jobs->requestAbortJobsUsingAnyDrive();
        }
        LibraryJobs::reportProgressMessage(*this, self, QStringLiteral("Waiting ..."));
        // Until the next request, or sooner when the drive is free.
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < kAbortRequestInterval.count() && !abort && blockedByJob())
            QThread::msleep(static_cast<unsigned long>(kPollInterval.count()));
    }
    return !abort && controller.devicesControllerPtr();
}
