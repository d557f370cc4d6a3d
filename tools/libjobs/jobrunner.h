#pragma once
// Runs one library job on a real job controller (the program's queue with
// its state tree) inside the running QCoreApplication, prints the job's
// progress messages as they come and its end status, and tells whether it
// ended with Success.

#include "jobs/framework/jobcontroller.h"

#include "state/statemap.h"
#include "state/translator.h"

#include <QCoreApplication>
#include <QString>

#include <cstdio>

namespace tools
{

inline const char* statusName(ThreadWeaver::JobInterface::Status status)
{
    switch (status) {
    case ThreadWeaver::JobInterface::Status_Success:
        return "Success";
    case ThreadWeaver::JobInterface::Status_Failed:
        return "Failed";
    case ThreadWeaver::JobInterface::Status_Aborted:
        return "Aborted";
    default:
        return "Unfinished";
    }
}

// Takes over `job`; true when it ended with Success. Prints "message: TEXT"
// lines, an "error: JSON" line when the job set an error, and "status: NAME".
inline bool runJobOnController(Job* job, const QString& title)
{
    const ulvo::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
    map->captureIdleThreadId();
    const ulvo::refptr<JobController> controller(new JobController(nullptr, map.get()));
    ThreadWeaver::JobInterface::Status status = ThreadWeaver::JobInterface::Status_New;
    QByteArray error;
    const auto ended = [&](const ThreadWeaver::JobPointer& pointer) {
        if (JobController::getBaseJob(pointer.data()) != job)
            return;
        status = job->status();
        error = job->error();
    };
    QObject::connect(
        controller.get(), &JobController::jobProgressMessage, [](ThreadWeaver::JobPointer, const QString& message) {
            std::printf("message: %s\n", message.toUtf8().constData());
            std::fflush(stdout);
        });
    QObject::connect(controller.get(), &JobController::jobDone, ended);
    QObject::connect(controller.get(), &JobController::jobFailed, ended);
    const QSharedPointer<JobEndBeacon> handle = controller->enqueueJob(job, title);
    if (!handle) {
        std::printf("status: %s\n", statusName(status));
        return false;
    }
    QObject::connect(handle.data(), &JobEndBeacon::done, QCoreApplication::instance(), &QCoreApplication::quit,
        Qt::QueuedConnection);
    QCoreApplication::exec();
    if (!error.isEmpty())
        std::printf("error: %s\n", error.constData());
    std::printf("status: %s\n", statusName(status));
    std::fflush(stdout);
    return status == ThreadWeaver::JobInterface::Status_Success;
}

} // namespace tools
