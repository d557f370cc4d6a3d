#pragma once
// What the four foreign libraries' controllers share: a state node under
// the librarian node whose update job runs on the job queue, followed from
// its decorator's start and end on the controller's thread. A new job aborts
// the one held before it; the end of an older job (one aborted for a newer
// one) changes nothing. After each job the collection controller is asked
// to fill in missing album art.

#include "libjobs/workernode.h"

#include "ulvo/refcounted.h"

#include <QSharedPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class Job;
class JobController;
class JobEndBeacon;
class LibrarianCollectionController;

namespace ThreadWeaver
{
class QueuePolicy;
}

class ForeignLibraryController : public WorkerNode
{
    Q_OBJECT

public:
    // Makes the update job for a file (an empty path where the library has no file).
    using JobMaker = std::function<std::unique_ptr<Job>(const QString& path)>;

    ForeignLibraryController(StateNode* parentNode, const std::string& nodeName, StateMap* map,
        std::shared_ptr<librarian::Librarian> librarian, const ulvo::refptr<LibrarianCollectionController>& collection,
        const ulvo::weakptr<JobController>& jobController, QObject* parent);
    ~ForeignLibraryController() override;

    // Replaces the update job (the jobs of the libraries read by later
    // imports are handed in; without one an update starts nothing).
    void setJobMaker(JobMaker maker) { m_jobMaker = std::move(maker); }
    bool hasJob() const { return static_cast<bool>(m_job); }

protected:
    // Aborts the held job, then queues the new one under the title, its
    // decorator's start and end calling the two slots (by name) of this
    // object. False when there is no job, no job controller or the queue
    // refused it.
    bool startJob(const QString& path, const QString& title, const char* icon, const char* startedSlot,
        const char* finishedSlot, ThreadWeaver::QueuePolicy* policy = nullptr);
    // Asks the held job to abort (it leaves the queue when it has not started).
    void abortJob();
    // The end steps: the handle released (unless kept), the flag down, the
    // album art refreshed.
    void jobStarted();
    void jobFinished(bool keepHandle);
    bool isUpdating() const { return m_updating; }
    // Emits the class's own change signal.
    virtual void updatingChanged(bool updating) = 0;
    std::shared_ptr<librarian::Librarian> librarian() const { return m_librarian.lock(); }

private:
    void setUpdating(bool updating);

    ulvo::weakptr<LibrarianCollectionController> m_collection;
    ulvo::weakptr<JobController> m_jobController;
    JobMaker m_jobMaker;
    QSharedPointer<JobEndBeacon> m_job;
    // Numbers the jobs started, so that an older job's end is told apart.
    std::uint64_t m_jobSerial = 0;
    bool m_updating = false;
};
