#pragma once
// The node "Packing" under the librarian node: runs the jobs that pack
// tracks into a list of another library (one at a time with the add jobs).

#include "state/statemap.h"
#include "state/statenode.h"

#include "ulvo/refcounted.h"

#include <QObject>
#include <QSharedPointer>
#include <QString>

namespace ThreadWeaver
{
class JobInterface;
} // namespace ThreadWeaver
class JobController;
class JobEndBeacon;
class StateMap;

class PackingController : public QObject, public StateNode
{
    Q_OBJECT

public:
    static constexpr const char* kIconPackCrates = "PackCrates";

    PackingController(StateNode* parent, StateMap* stateMap, const ulvo::weakptr<JobController>& jobController);

    // Gives the job the import policy and queues it (interruptable, not
    // blocking others); the job is deleted and an empty handle returned
    // when the job controller is gone.
    QSharedPointer<JobEndBeacon> schedulePackingJob(
        ThreadWeaver::JobInterface* job, const QString& displayName, const QString& iconName);

private:
    ulvo::weakptr<JobController> m_jobController;
};
