// importtool [--verbose] --library DIR --device-roots DIR itunes FILE [--abort-after N] [--json]
//     imports the iTunes library file into the iTunes mirror of the library
//     in DIR through a real job controller and prints what it did: one JSON
//     object with --json ("status", "added", "found", "removed", "playlists"
//     and the progress "messages" in order), else one line of counts; with
//     --abort-after N the import is asked to abort once N tracks were read.
//     The exit status is 0 only when the import succeeded.
#include "foreign/itunesupdatejob.h"

#include "jobs/framework/jobcontroller.h"

#include "state/statemap.h"
#include "state/translator.h"
#include "state/translators/stringlisttranslator.h"

#include "trackdata/readers/fileformats.h"

#include "librarianoptions.h"

#include <ThreadWeaver/QObjectDecorator>

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <iostream>
#include <optional>

namespace
{

int usage()
{
    std::cerr << "usage: importtool [--verbose] --library DIR --device-roots DIR itunes FILE [--abort-after N] "
                 "[--json]\n";
    return 2;
}

const char* statusName(ThreadWeaver::JobInterface::Status status)
{
    switch (status) {
    case ThreadWeaver::JobInterface::Status_Success:
        return "Success";
    case ThreadWeaver::JobInterface::Status_Aborted:
        return "Aborted";
    default:
        return "Failed";
    }
}

struct ITunesOptions {
    QString file;
    std::optional<int> abortAfter;
    bool json = false;
};

std::optional<ITunesOptions> parseITunes(const QStringList& rest)
{
    ITunesOptions options;
    for (int i = 0; i < rest.size(); ++i) {
        if (rest[i] == QLatin1String("--json")) {
            options.json = true;
        } else if (rest[i] == QLatin1String("--abort-after") && i + 1 < rest.size()) {
            bool ok = false;
            options.abortAfter = rest[++i].toInt(&ok);
            if (!ok || *options.abortAfter < 1)
                return std::nullopt;
        } else if (options.file.isEmpty() && !rest[i].startsWith(QLatin1String("--"))) {
            options.file = rest[i];
        } else {
            return std::nullopt;
        }
    }
    if (options.file.isEmpty())
        return std::nullopt;
    return options;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const std::optional<tools::LibrarianOptions> options = tools::parseLibrarianOptions(app.arguments());
    if (!options || options->command != QLatin1String("itunes"))
        return usage();
    const std::optional<ITunesOptions> itunes = parseITunes(options->rest);
    if (!itunes)
        return usage();
    const std::shared_ptr<librarian::Librarian> librarian = tools::openLibrarian(*options);
    if (!librarian)
        return 1;

    ulvo::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
    map->captureIdleThreadId();
    map->registerProperty("/Client/SupportedFileTypes",
        StringListTranslator::createInitialState(0, 0, ulvoFileFormats::supportedReadExtensions(), 0, false), true);
    ulvo::refptr<JobController> controller(new JobController(nullptr, map.get()));

    auto job = std::make_unique<ITunesUpdateJob>(librarian, QFileInfo(itunes->file).absoluteFilePath(), map);
    ITunesUpdateJob* const import = job.get();
    QJsonArray messages;
    int tracksRead = 0;
    QSharedPointer<JobEndBeacon> beacon;
    ThreadWeaver::JobInterface::Status status = ThreadWeaver::JobInterface::Status_NoStatus;
    QObject::connect(
        controller.get(), &JobController::jobProgressMessage, [&](ThreadWeaver::JobPointer, const QString& message) {
            messages.append(message);
            if (!itunes->json)
                std::cerr << "message: " << message.toStdString() << '\n';
            if (message.endsWith(QLatin1String(" tracks remaining")) && itunes->abortAfter
                && ++tracksRead == *itunes->abortAfter && beacon)
                beacon->abortJob();
        });
    // The job is the controller's and goes once it ended: its counts are read as it ends.
    ITunesUpdateJob::Summary summary;
    QObject::connect(controller.get(), &JobController::jobDone, [&](ThreadWeaver::JobPointer done) {
        status = done->status();
        summary = import->summary();
        app.quit();
    });
    auto* decorator = new ThreadWeaver::QObjectDecorator(job.release());
    beacon = controller->enqueueJob(decorator, QStringLiteral("Import iTunes Library"),
        QString::fromLatin1(JobController::kIconUpdateITunes), true, false);
    if (!beacon) {
        std::cerr << "the job controller refused the job\n";
        return 1;
    }
    app.exec();

    if (itunes->json) {
        const QJsonObject result { { "status", QString::fromLatin1(statusName(status)) },
            { "added", static_cast<qint64>(summary.added) }, { "found", static_cast<qint64>(summary.found) },
            { "removed", static_cast<qint64>(summary.removed) },
            { "playlists", static_cast<qint64>(summary.playlists) }, { "messages", messages } };
        std::cout << QJsonDocument(result).toJson(QJsonDocument::Compact).toStdString() << '\n';
    } else {
        std::cout << "added: " << summary.added << ", found: " << summary.found << ", removed: " << summary.removed
                  << ", playlists: " << summary.playlists << '\n';
        std::cerr << "status: " << statusName(status) << '\n';
    }
    if (!controller->jobError().isEmpty())
        std::cerr << "error: " << controller->jobError().toStdString() << '\n';
    return status == ThreadWeaver::JobInterface::Status_Success ? 0 : 1;
}
