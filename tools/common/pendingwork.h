#pragma once
// What a developer tool's edits leave running when its command has returned:
// the library's save pool and Qt's global pool (saves, list entries, their
// answers), the librarian controller's record and tag edits, and the jobs of
// a job controller (a "Saving track data" job, a job that another job
// queued). Before a tool exits it waits for all of it, as the program's
// shut-down waits for the save pool, the pools and the edits; unlike the
// shut-down, queued jobs and reads are not dropped but run, since they are
// what the tool was asked to do.
//
// The wait goes in rounds: the posted events are handled (answers, job
// reports, jobs handed to the queue), then each source is waited for. Work
// that ends posts what it started next, so the wait ends only after two
// rounds in a row found every source idle.

#include "library/libraryaccess/asynchronouslibrarianrunner.h"
#include "library/librarycontrol/librariancontroller.h"

#include "jobs/framework/jobcontroller.h"

#include "ulvo/refcounted.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <ThreadWeaver/IdDecorator>

#include <functional>
#include <iostream>
#include <string>
#include <typeinfo>
#include <vector>

namespace tools
{

class PendingWork
{
public:
    PendingWork() = default;
    PendingWork(const PendingWork&) = delete;
    PendingWork& operator=(const PendingWork&) = delete;

    // The wait lasts while the controller lists a job; every job of it that
    // ends other than with success is a failure, except an aborted one that
    // `mayBeAborted` accepts (a read that a newer read of the same view
    // replaced, say).
    void watch(const ulvo::refptr<JobController>& jobs,
        std::function<bool(const ThreadWeaver::JobInterface&)> mayBeAborted = nullptr)
    {
        m_jobs.push_back(jobs);
        QObject::connect(jobs.get(), &JobController::jobDone, &m_receiver,
            [this, mayBeAborted = std::move(mayBeAborted)](ThreadWeaver::JobPointer job) {
                const bool aborted = job->status() == ThreadWeaver::JobInterface::Status_Aborted;
                const ThreadWeaver::JobInterface& inner = decorated(*job);
                if (aborted && mayBeAborted && mayBeAborted(inner))
                    return;
                if (job->status() != ThreadWeaver::JobInterface::Status_Success)
                    failed(std::string(aborted ? "a job was aborted" : "a job failed") + " (" + typeid(inner).name()
                        + ")");
            });
    }

    // The wait lasts while the controller has edits; an edit it could not
    // store or write is a failure.
    void watch(const ulvo::refptr<LibrarianController>& controller)
    {
        m_controllers.push_back(controller);
        QObject::connect(controller.get(), &LibrarianController::metaDataUpdated, &m_receiver,
            [this](qint64 universalId, int role, bool stored) {
                if (!stored)
                    failed("the edit of role " + std::to_string(role) + " of track " + std::to_string(universalId)
                        + " was not stored");
            });
        QObject::connect(controller.get(), &LibrarianController::fileMetaDataUpdated, &m_receiver,
            [this](const QString& path, int field, bool written) {
                if (!written)
                    failed("tag field " + std::to_string(field) + " was not written to " + path.toStdString());
            });
    }

    // Waits as described above; false when anything watched failed (each
    // failure was named on standard error as it was seen).
    [[nodiscard]] bool finish()
    {
        for (int quietRounds = 0; quietRounds < 2;)
            quietRounds = waitOnce() ? 0 : quietRounds + 1;
        return m_failures == 0;
    }

    int failures() const { return m_failures; }

private:
    // The job a controller's progress decorators wrap.
    static const ThreadWeaver::JobInterface& decorated(const ThreadWeaver::JobInterface& job)
    {
        const ThreadWeaver::JobInterface* inner = &job;
        while (const auto* decorator = dynamic_cast<const ThreadWeaver::IdDecorator*>(inner)) {
            if (!decorator->job())
                break;
            inner = decorator->job();
        }
        return *inner;
    }

    // One round; true when some source had work.
    bool waitOnce()
    {
        QCoreApplication::processEvents();
        bool busy = false;
        for (const ulvo::refptr<LibrarianController>& controller : m_controllers) {
            if (controller->hasEdits()) {
                busy = true;
                controller->waitForEdits();
            }
        }
        for (QThreadPool* pool : { AsynchronousLibrarianRunner::getSavePool(), QThreadPool::globalInstance() }) {
            if (!pool->waitForDone(0)) {
                busy = true;
                pool->waitForDone(-1);
            }
        }
        // A job's start and end reach the controller through this thread's
        // events.
        for (const ulvo::refptr<JobController>& jobs : m_jobs) {
            while (jobs->hasJobs()) {
                busy = true;
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            }
        }
        return busy;
    }

    void failed(const std::string& what)
    {
        ++m_failures;
        std::cerr << "not done: " << what << '\n';
    }

    QObject m_receiver;
    std::vector<ulvo::refptr<JobController>> m_jobs;
    std::vector<ulvo::refptr<LibrarianController>> m_controllers;
    int m_failures = 0;
};

} // namespace tools
