#include "jobrun.h"

#include "jobs/framework/jobcontroller.h"

#include "library/librarycontrol/packingcontroller.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>

#include <iostream>

namespace exporttool
{

const char* statusName(ThreadWeaver::JobInterface::Status status)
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

int runAndReport(const JobRunner& runner, AbstractPackingJob* job, const QString& title, const QString& icon, bool json,
    const std::function<QJsonObject()>& extra)
{
    const AbstractPackingJob* packingJob = job;
    QJsonArray messages;
    QJsonArray progress;
    JobController* controller = runner.controller;
    const QMetaObject::Connection progressed = QObject::connect(controller, &JobController::jobProgress,
        [&progress](ThreadWeaver::JobPointer, float fraction) { progress.append(static_cast<double>(fraction)); });
    ThreadWeaver::JobInterface::Status status = ThreadWeaver::JobInterface::Status_NoStatus;
    ThreadWeaver::JobPointer finished;
    const QMetaObject::Connection told = QObject::connect(controller, &JobController::jobProgressMessage,
        [&messages](ThreadWeaver::JobPointer, const QString& message) { messages.append(message); });
    const QMetaObject::Connection done
        = QObject::connect(controller, &JobController::jobDone, [&](ThreadWeaver::JobPointer ended) {
              status = ended->status();
              finished = ended;
              QCoreApplication::quit();
          });
    if (!runner.packing->schedulePackingJob(job, title, icon)) {
        std::cerr << "the job controller refused the job\n";
        return 1;
    }
    QCoreApplication::exec();
    QObject::disconnect(progressed);
    QObject::disconnect(told);
    QObject::disconnect(done);

    const QJsonObject error = QJsonDocument::fromJson(packingJob->error()).object();
    QJsonObject outcome;
    outcome.insert(QStringLiteral("status"), QString::fromLatin1(statusName(status)));
    outcome.insert(QStringLiteral("result"), packingJob->result());
    outcome.insert(QStringLiteral("error"), error.isEmpty() ? QJsonValue() : QJsonValue(error));
    outcome.insert(QStringLiteral("copied"), packingJob->filesCopied());
    outcome.insert(QStringLiteral("copiesRemoved"), packingJob->copiesRemoved());
    outcome.insert(QStringLiteral("inserted"), packingJob->recordsInserted());
    outcome.insert(QStringLiteral("messages"), messages);
    outcome.insert(QStringLiteral("progress"), progress);
    const QJsonObject more = extra ? extra() : QJsonObject();
    for (auto it = more.begin(); it != more.end(); ++it)
        outcome.insert(it.key(), it.value());
    if (json) {
        std::cout << QJsonDocument(outcome).toJson(QJsonDocument::Compact).toStdString() << '\n';
    } else {
        std::cout << "status: " << statusName(status) << '\n'
                  << "result: " << packingJob->result() << '\n'
                  << "error: "
                  << (error.isEmpty() ? std::string()
                                      : QJsonDocument(error).toJson(QJsonDocument::Compact).toStdString())
                  << '\n'
                  << "copied: " << packingJob->filesCopied() << '\n'
                  << "copies removed: " << packingJob->copiesRemoved() << '\n'
                  << "inserted: " << packingJob->recordsInserted() << '\n';
        for (auto it = more.begin(); it != more.end(); ++it)
            std::cout << it.key().toStdString() << ": " << it.value().toVariant().toString().toStdString() << '\n';
        for (const QJsonValue& message : messages)
            std::cout << "message: " << message.toString().toStdString() << '\n';
    }
    std::cout.flush();
    // The job queue released the job with its last handle.
    finished.reset();
    return status == ThreadWeaver::JobInterface::Status_Success ? 0 : 1;
}

} // namespace exporttool
