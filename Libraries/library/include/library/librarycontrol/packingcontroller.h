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
    // The icons shown with a packing job: crates (and any other list), and
    // playlists (also files dropped onto a drive's playlist).
    static constexpr const char* kIconPackCrates = "PackCrates";
    static constexpr const char* kIconPackPlaylists = "PackPlaylists";

    PackingController(StateNode* parent, StateMap* stateMap, const ulvo::weakptr<JobController>& jobController);

    // Gives the job the import policy and queues it (interruptable, not
    // blocking others), so packing runs one job at a time, never beside an
    // add or import job. The job is deleted and an empty handle returned
    // when the job controller is gone; a null job queues nothing.
    QSharedPointer<JobEndBeacon> schedulePackingJob(
        ThreadWeaver::JobInterface* job, const QString& displayName, const QString& iconName);

private:
    ulvo::weakptr<JobController> m_jobController;
};
