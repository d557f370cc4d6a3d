#include "zvxcheckcommand.h"

#include "jobrun.h"

#include "export/zvxcompatibilityjob.h"

#include "jobs/framework/jobcontroller.h"
#include "jobs/framework/jobmonitornode.h"

#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"
#include "librarian/facade/trackcollection.h"
#include "librarian/tracks/track.h"

#include "state/statemap.h"
#include "state/translator.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <iostream>

namespace exporttool
{

int runZvxCheck(const std::shared_ptr<librarian::Librarian>& librarian, const tools::LibrarianOptions& options)
{
    QString drive;
    bool json = false;
    const QStringList& rest = options.rest;
    for (int i = 0; i < rest.size(); ++i) {
        if (rest[i] == QLatin1String("--drive") && i + 1 < rest.size())
            drive = QDir::cleanPath(QDir(rest[++i]).absolutePath());
        else if (rest[i] == QLatin1String("--json"))
            json = true;
        else
            return 2;
    }
    if (drive.isEmpty())
        return 2;
    const std::shared_ptr<librarian::Device> device = librarian->getDeviceByPath(drive.toStdString());
    if (!device || QString::fromStdString(device->getPath()) != drive) {
        std::cerr << "no library on " << drive.toStdString() << '\n';
        return 1;
    }

    ulvo::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
    map->captureIdleThreadId();
    ulvo::refptr<JobController> jobs(new JobController(nullptr, map.get()));
    auto* job = new ZvxCompatibilityJob(librarian, device);
    ThreadWeaver::JobInterface::Status status = ThreadWeaver::JobInterface::Status_New;
    QObject::connect(jobs.get(), &JobController::jobDone, QCoreApplication::instance(),
        [&status](ThreadWeaver::JobPointer done) { status = done->status(); });
    const QSharedPointer<JobEndBeacon> beacon = jobs->enqueueJob(job, QStringLiteral("Checking ZVX7000 compatibility"),
        QString::fromLatin1(JobController::kIconDefault), true, false);
    QElapsedTimer waited;
    waited.start();
    while (jobs->hasJobs() && waited.elapsed() < 600000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }

    QJsonArray tracks;
    const std::shared_ptr<librarian::TrackCollection> all
        = device->getAllTracks(static_cast<librarian::EDatabaseType>(ZvxCompatibility::kCheckedDatabases));
    for (std::size_t i = 0; all && i < all->size(); ++i) {
        const std::shared_ptr<librarian::Track> track = all->getTrackAt(i);
        if (!track)
            continue;
        const int value = track->_zvx7000Compatibility.isNull()
            ? ZvxCompatibility::kUnchecked
            : static_cast<int>(track->_zvx7000Compatibility.getValue());
        tracks.append(QJsonObject { { QStringLiteral("path"), QString::fromStdString(track->getAbsoluteFilePath()) },
            { QStringLiteral("status"), value } });
    }
    const char* statusText = statusName(status);
    if (json) {
        std::cout << QJsonDocument(QJsonObject { { QStringLiteral("status"), QString::fromLatin1(statusText) },
                                       { QStringLiteral("tracks"), tracks } })
                         .toJson(QJsonDocument::Compact)
                         .toStdString()
                  << '\n';
    } else {
        std::cout << "status: " << statusText << '\n';
        for (const QJsonValue& track : tracks)
            std::cout << track.toObject().value(QStringLiteral("path")).toString().toStdString() << ": "
                      << track.toObject().value(QStringLiteral("status")).toInt() << '\n';
    }
    return status == ThreadWeaver::JobInterface::Status_Success ? 0 : 1;
}

} // namespace exporttool
