#include "foreign/rekordboximportjobcontroller.h"

#include "foreign/foreignlogging.h"
#include "foreign/formats/pdbreader.h"
#include "foreign/rekordboximportjob.h"

#include "library/librarycontrol/librariancontroller.h"

#include "jobs/framework/jobcontroller.h"

#include "librarian/database.h"
#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"
#include "librarian/information.h"

#include <ThreadWeaver/QObjectDecorator>
#include <ThreadWeaver/ResourceRestrictionPolicy>

#include <QMetaObject>

#include <algorithm>
#include <cmath>

namespace
{

// One Rekordbox import runs at a time in the whole process.
ThreadWeaver::ResourceRestrictionPolicy& rekordBoxImportPolicy()
{
    static ThreadWeaver::ResourceRestrictionPolicy policy(1);
    return policy;
}

bool almostEqual(double a, double b)
{
    return std::abs(a - b) * 1e12 <= std::min(std::abs(a), std::abs(b));
}

// The drive library's Information record (id 1) and its connection; empty when any is missing.
struct DriveInformation {
    std::shared_ptr<librarian::DatabaseConnectionInterface> connection;
    librarian::Information record;
    bool found = false;
};

DriveInformation driveInformation(const std::shared_ptr<librarian::Librarian>& librarian, const QString& devicePath)
{
    DriveInformation information;
    if (!librarian)
        return information;
    const std::shared_ptr<librarian::Device> device = librarian->getDeviceByPath(devicePath.toStdString());
    const std::shared_ptr<librarian::Database> database
        = device ? device->getDatabase(librarian::NormalDatabase) : nullptr;
    information.connection = database ? database->getDatabaseConnectionMetaData() : nullptr;
    information.found = information.connection
        && librarian::Information::findById(1, *information.connection, information.record) == librarian::Ok;
    return information;
}

std::int32_t storedCounter(const std::shared_ptr<librarian::Librarian>& librarian, const QString& devicePath)
{
    const DriveInformation information = driveInformation(librarian, devicePath);
    return information.found ? information.record._lastRekordBoxLibraryImportReadCounter.getValue() : 0;
}

std::int32_t exportCounter(const QString& devicePath)
{
    return PDBReader(devicePath, false).getReadCounter();
}

} // namespace

RekordBoxImportJobController::RekordBoxImportJobController(StateNode* parentNode, StateMap* map,
    std::shared_ptr<librarian::Librarian> librarian, LibrarianController* libraryController,
    const ulvo::weakptr<JobController>& jobController, QObject* parent)
    : QObject(parent)
    , StateNode(parentNode, "RekordBoxImportJobController", map, parentNode != nullptr)
    , m_librarian(std::move(librarian))
    , m_libraryController(libraryController)
    , m_jobController(jobController)
{
    m_counterReads.setMaxThreadCount(1);
}

RekordBoxImportJobController::~RekordBoxImportJobController()
{
    m_counterReads.waitForDone();
}

void RekordBoxImportJobController::setProgress(double progress)
{
    if (almostEqual(progress, m_progress))
        return;
    m_progress = progress;
    emit progressChanged(progress);
}

void RekordBoxImportJobController::setProgressMessage(const QString& message)
{
    if (message == m_progressMessage)
        return;
    m_progressMessage = message;
    emit progressMessageChanged(message);
}

void RekordBoxImportJobController::setCurrentlyProcessedDeviceName(const QString& name)
{
    if (name == m_currentlyProcessedDeviceName)
        return;
    m_currentlyProcessedDeviceName = name;
    emit currentlyProcessedDeviceNameChanged(name);
}

void RekordBoxImportJobController::setQueueNotifications(bool queueNotifications)
{
    if (queueNotifications == m_queueNotifications)
        return;
    m_queueNotifications = queueNotifications;
    emit queueNotificationsChanged(queueNotifications);
    processQueuedNotifications();
}

void RekordBoxImportJobController::request(const QString& devicePath)
{
    if (m_queueNotifications) {
        const std::lock_guard<std::mutex> lock(m_queueMutex);
        m_queuedRequests.append(devicePath);
        return;
    }
    // The export and the library are read off this thread; one worker keeps the requests in order.
    const std::shared_ptr<librarian::Librarian> librarian = m_librarian;
    const int endedBefore = m_importsEnded.value(devicePath);
    m_counterReads.start([this, librarian, devicePath, endedBefore] {
        const std::int32_t current = exportCounter(devicePath);
        const std::int32_t stored = storedCounter(librarian, devicePath);
        const bool changed = current == -1 || current != stored;
        QMetaObject::invokeMethod(
            this,
            [this, devicePath, changed, endedBefore] {
                // An import of the drive running, or ended since the counter
                // was read, answers the request itself.
                const bool offer
                    = changed && !m_importing.contains(devicePath) && m_importsEnded.value(devicePath) == endedBefore;
                if (offer)
                    emit requestChanged(devicePath);
                emit requestAnswered(devicePath, offer);
            },
            Qt::QueuedConnection);
    });
}

void RekordBoxImportJobController::processQueuedNotifications()
{
    if (m_queueNotifications)
        return;
    QStringList requests;
    {
        const std::lock_guard<std::mutex> lock(m_queueMutex);
        requests.swap(m_queuedRequests);
    }
    for (const QString& path : requests)
        request(path);
}

std::int32_t RekordBoxImportJobController::lastImportReadCounter(const QString& devicePath) const
{
    return storedCounter(m_librarian, devicePath);
}

std::int32_t RekordBoxImportJobController::lastReadCounter(const QString& devicePath) const
{
    return exportCounter(devicePath);
}

bool RekordBoxImportJobController::wasRekordBoxDatabaseImportedBefore(const QString& devicePath)
{
    return lastImportReadCounter(devicePath) != 0;
}

void RekordBoxImportJobController::start(const QString& devicePath)
{
    auto job = std::make_unique<RekordBoxImportJob>(m_librarian, devicePath, stateMap().get());
    job->setImportArtwork(m_importArtwork);
    if (m_failInForTest > 0 && m_failInForTest <= 3)
        job->failPhaseForTest(static_cast<RekordBoxImportJob::Phase>(m_failInForTest));
    if (m_abortInForTest > 0 && m_abortInForTest <= 3)
        job->abortInPhaseForTest(static_cast<RekordBoxImportJob::Phase>(m_abortInForTest));
    JobController::lockAndAssignQueuePolicy(job.get(), &rekordBoxImportPolicy());
    // The decorator owns the job, the queue the decorator.
    auto* decorator = new ThreadWeaver::QObjectDecorator(job.release());
    connect(decorator, &ThreadWeaver::QObjectDecorator::started, this, &RekordBoxImportJobController::onJobStarted);
    connect(decorator, &ThreadWeaver::QObjectDecorator::done, this, &RekordBoxImportJobController::onJobFinished);
    const ulvo::refptr<JobController> jobs = m_jobController.lock();
    if (!jobs) {
        delete decorator;
        return;
    }
    connect(
        jobs.get(), &JobController::jobProgress, this, &RekordBoxImportJobController::onPropress, Qt::UniqueConnection);
    connect(jobs.get(), &JobController::jobProgressMessage, this, &RekordBoxImportJobController::onPropressMessage,
        Qt::UniqueConnection);
    if (!jobs->enqueueJob(decorator, QStringLiteral("RekordBox Import"),
            QString::fromLatin1(JobController::kIconDefault), true, false))
        return;
    m_importing.insert(devicePath);
    if (const ulvo::refptr<LibrarianController> library = m_libraryController.lock()) {
        library->blockDeviceForNfs(devicePath);
        setCurrentlyProcessedDeviceName(library->deviceName(devicePath));
    }
}

void RekordBoxImportJobController::importEnded(const QString& devicePath)
{
    if (m_importing.remove(devicePath))
        ++m_importsEnded[devicePath];
}

void RekordBoxImportJobController::abortRunningJob()
{
    const std::lock_guard<std::mutex> lock(m_runningJobMutex);
    if (m_runningJob)
        m_runningJob->requestAbort();
}

bool RekordBoxImportJobController::isOurRunningJob(const QSharedPointer<ThreadWeaver::JobInterface>& job)
{
    const std::lock_guard<std::mutex> lock(m_runningJobMutex);
    return m_runningJob && job
        && JobController::getBaseJob(job.data()) == JobController::getBaseJob(m_runningJob.data());
}

void RekordBoxImportJobController::onPropress(const QSharedPointer<ThreadWeaver::JobInterface>& job, float progress)
{
    if (isOurRunningJob(job))
        setProgress(static_cast<double>(progress));
}

void RekordBoxImportJobController::onPropressMessage(
    const QSharedPointer<ThreadWeaver::JobInterface>& job, const QString& message)
{
    if (isOurRunningJob(job))
        setProgressMessage(message);
}

void RekordBoxImportJobController::onJobStarted(const QSharedPointer<ThreadWeaver::JobInterface>& job)
{
    QString devicePath;
    bool ours = false;
    {
        const std::lock_guard<std::mutex> lock(m_runningJobMutex);
        if (m_runningJob)
            qCWarning(log_vantor_controller_rekordbox_import_job)
                << "Received started signal but there is already a running job";
        m_runningJob = job;
        if (const auto* import = dynamic_cast<const RekordBoxImportJob*>(JobController::getBaseJob(job.data()))) {
            devicePath = import->volume();
            ours = true;
        }
    }
    if (ours)
        emit jobStateChanged(true, devicePath);
}

void RekordBoxImportJobController::onJobFinished(const QSharedPointer<ThreadWeaver::JobInterface>& job)
{
    QString devicePath;
    bool succeeded = false;
    std::int32_t counter = -1;
    {
        const std::lock_guard<std::mutex> lock(m_runningJobMutex);
        if (m_runningJob.data() != job.data()) {
            if (m_runningJob) {
                qCWarning(log_vantor_controller_rekordbox_import_job) << "Received finished signal of untracked job";
                return;
            }
            // A job that ended without starting (aborted while it waited)
            // still gives its drive back to network sharing.
            if (const auto* import = dynamic_cast<const RekordBoxImportJob*>(JobController::getBaseJob(job.data()))) {
                importEnded(import->volume());
                if (const ulvo::refptr<LibrarianController> library = m_libraryController.lock())
                    library->allowDeviceForNfs(import->volume());
            }
            return;
        }
        if (const auto* import = dynamic_cast<const RekordBoxImportJob*>(JobController::getBaseJob(job.data()))) {
            devicePath = import->volume();
            const auto status = import->status();
            succeeded = status != ThreadWeaver::JobInterface::Status_Failed
                && status != ThreadWeaver::JobInterface::Status_Aborted;
            counter = import->readCounter();
        }
        m_runningJob.reset();
    }
    if (succeeded) {
        emit finished(devicePath);
        storeReadCounter(devicePath, counter);
    }
    importEnded(devicePath);
    if (!devicePath.isEmpty())
        if (const ulvo::refptr<LibrarianController> library = m_libraryController.lock())
            library->allowDeviceForNfs(devicePath);
    emit jobStateChanged(false, devicePath);
    setProgress(0.0);
    setProgressMessage(QString());
}

void RekordBoxImportJobController::storeReadCounter(const QString& devicePath, std::int32_t counter)
{
    DriveInformation information = driveInformation(m_librarian, devicePath);
    if (!information.found)
        return;
    information.record._lastRekordBoxLibraryImportReadCounter.setValue(counter);
    if (const librarian::EErrorCode code = information.record.update(*information.connection); code != librarian::Ok)
        qCWarning(log_vantor_controller_rekordbox_import_job)
            << "Failure while storing RekordBox import information to database. Error code:" << code;
}
