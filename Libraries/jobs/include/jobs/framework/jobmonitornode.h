#pragma once
// What the interface sees of one job: its monitor node under "/Jobs/Job_N/",
// and the handle its caller holds.

#include "state/statemap.h"
#include "state/statenode.h"

#include "ulvo/refcounted.h"

#include <ThreadWeaver/JobPointer>

#include <QObject>
#include <QString>

#include <atomic>
#include <string>

class JobController;

// Publishes a job's title, icon, status, progress and message, and offers an
// abort trigger that acts only on interruptable jobs.
class JobMonitorNode : public QObject, public StateNode
{
    Q_OBJECT
public:
    JobMonitorNode(ThreadWeaver::JobPointer job, const QString& displayName, const QString& iconName,
        ulvo::INode* parent, const std::string& name, StateMap* stateMap, bool interruptable, bool addToParent);
    ~JobMonitorNode() override;

    void stateChanged(Property* property) override;

    bool interruptable() const { return m_interruptable; }
    ThreadWeaver::JobPointer job() const { return m_job; }
    // The "Name" property's text: the job's display name.
    QString displayName() const;
    // Takes the node's properties out of the state tree once its job has
    // left, so finished jobs do not pile up in the tree.
    void retireProperties();

public slots:
    void onJobStarted(ThreadWeaver::JobPointer job);
    void onJobFailed(ThreadWeaver::JobPointer job);
    void onJobDone(ThreadWeaver::JobPointer job);
    void onJobProgress(ThreadWeaver::JobPointer job, float progress);
    void onJobProgressMessage(ThreadWeaver::JobPointer job, const QString& message);

private:
    // An index into the "Status" list.
    void setStatus(int status);

    ulvo::refptr<Property> m_status;
    ulvo::refptr<Property> m_progress;
    ulvo::refptr<Property> m_progressMessage;
    ulvo::refptr<Property> m_name;
    ulvo::refptr<Property> m_icon;
    ulvo::refptr<Property> m_requestAbort;
    ThreadWeaver::JobPointer m_job;
    bool m_failed = false;
    const bool m_interruptable;
};

// The caller's handle on an enqueued job: it can abort the job once, names
// the job, and emits done once when the job has left the controller.
class JobEndBeacon : public QObject
{
    Q_OBJECT
public:
    JobEndBeacon(ulvo::refptr<JobController> controller, ThreadWeaver::JobInterface* baseJob);

    // Asks the job to abort and takes it out of the queue if it has not
    // started; once, and only while the controller lives.
    void abortJob();
    // The innermost job: compare it with JobController::getBaseJob of the
    // controller's job pointers. After done it must not be dereferenced.
    ThreadWeaver::JobInterface* baseJob() const { return m_baseJob; }
    // Called once by the controller when the job leaves it.
    void jobDone();
    bool canAbort() const { return m_canAbort.load(); }

signals:
    void done();

private:
    ThreadWeaver::JobInterface* const m_baseJob;
    ulvo::weakptr<JobController> m_controller;
    std::atomic<bool> m_canAbort { true };
};
