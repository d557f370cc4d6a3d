#pragma once
// Runs one packing job through a real job controller and packing controller
// (under the import policy, as the program schedules it) and prints its
// outcome: status, result, error, copied, inserted, messages (and progress
// in the JSON object), with what the command adds in `extra`.

#include "export/abstractpackingjob.h"

#include <QJsonObject>
#include <QString>

#include <functional>

class JobController;
class PackingController;
class StateMap;

namespace exporttool
{

struct JobRunner {
    StateMap* map = nullptr;
    JobController* controller = nullptr;
    PackingController* packing = nullptr;
};

// The exit status: 0 on Success, 1 otherwise. `extra` is read after the run.
int runAndReport(const JobRunner& runner, AbstractPackingJob* job, const QString& title, const QString& icon, bool json,
    const std::function<QJsonObject()>& extra = {});

const char* statusName(ThreadWeaver::JobInterface::Status status);

} // namespace exporttool
