#include "foreign/foreignlibrarycontroller.h"

#include "library/librarycontrol/librariancollectioncontroller.h"

#include "jobs/framework/job.h"
#include "jobs/framework/jobcontroller.h"
#include "jobs/framework/jobmonitornode.h"

#include <ThreadWeaver/QObjectDecorator>

#include <QMetaObject>

ForeignLibraryController::ForeignLibraryController(StateNode* parentNode, const std::string& nodeName, StateMap* map,
    std::shared_ptr<librarian::Librarian> librarian, const ulvo::refptr<LibrarianCollectionController>& collection,
    const ulvo::weakptr<JobController>& jobController, QObject* parent)
    : WorkerNode(parentNode, nodeName, map, std::move(librarian), parent)
    , m_collection(collection)
    , m_jobController(jobController)
{
}

ForeignLibraryController::~ForeignLibraryController()
{
    abortJob();
}

bool ForeignLibraryController::startJob(const QString& path, const QString& title, const char* icon,
    const char* startedSlot, const char* finishedSlot, ThreadWeaver::QueuePolicy* policy)
{
    abortJob();
    const ulvo::refptr<JobController> jobs = m_jobController.lock();
    if (!jobs || !m_jobMaker)
        return false;
    std::unique_ptr<Job> job = m_jobMaker(path);
    if (!job)
        return false;
    if (policy)
        JobController::lockAndAssignQueuePolicy(job.get(), policy);
    // The decorator owns the job, the queue the decorator.
    auto* decorator = new ThreadWeaver::QObjectDecorator(job.release());
    const std::uint64_t serial = ++m_jobSerial;
    connect(decorator, &ThreadWeaver::QObjectDecorator::started, this, [this, serial, startedSlot] {
        if (serial == m_jobSerial)
            QMetaObject::invokeMethod(this, startedSlot, Qt::DirectConnection);
    });
    connect(decorator, &ThreadWeaver::QObjectDecorator::done, this, [this, serial, finishedSlot] {
        if (serial == m_jobSerial)
            QMetaObject::invokeMethod(this, finishedSlot, Qt::DirectConnection);
    });
    m_job = jobs->enqueueJob(decorator, title, QString::fromLatin1(icon), true, false);
    return static_cast<bool>(m_job);
}

void ForeignLibraryController::abortJob()
{
    if (m_job)
        m_job->abortJob();
}

void ForeignLibraryController::jobStarted()
{
    setUpdating(true);
}

void ForeignLibraryController::jobFinished(bool keepHandle)
{
    if (!keepHandle)
        m_job.reset();
    setUpdating(false);
    if (const ulvo::refptr<LibrarianCollectionController> collection = m_collection.lock())
        collection->UpdateMissingAlbumArt();
}

void ForeignLibraryController::setUpdating(bool updating)
{
    if (m_updating == updating)
        return;
    m_updating = updating;
    updatingChanged(updating);
}
