#include "library/librarycontrol/packingcontroller.h"

#include "jobs/framework/jobcontroller.h"

#include <ThreadWeaver/JobInterface>

PackingController::PackingController(
    StateNode* parent, StateMap* stateMap, const ulvo::weakptr<JobController>& jobController)
    : QObject(nullptr)
    , StateNode(parent, "Packing", stateMap, parent != nullptr)
    , m_jobController(jobController)
{
}

QSharedPointer<JobEndBeacon> PackingController::schedulePackingJob(
    ThreadWeaver::JobInterface* job, const QString& displayName, const QString& iconName)
{
    const ulvo::refptr<JobController> jobs = m_jobController.lock();
    if (!jobs) {
        delete job;
        return {};
    }
    if (!job)
        return {};
    JobController::lockAndAssignQueuePolicy(job, &JobController::kImportJobPolicy);
    return jobs->enqueueJob(job, displayName, iconName, true, false);
}
