// importtool's Serato commands: the import of the drives' and the
// computer's Serato libraries into their mirrors, and the reader's model of
// one library as JSON.
#include "seratocommands.h"

#include "foreign/formats/seratodatabase.h"
#include "foreign/seratoupdatejob.h"

#include "devices/ulvodevicehotplugger.h"

#include "jobs/framework/jobcontroller.h"

#include "state/statemap.h"
#include "state/translator.h"

#include "trackdata/readers/fileformats.h"

#include <ThreadWeaver/QObjectDecorator>

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <iostream>

namespace
{

QJsonValue fieldJson(const SeratoDB::Chunk& field)
{
    switch (field.type()) {
    case 'p':
    case 't':
    case 'v':
        return QString::fromStdString(SeratoDB::chunkText(field));
    case 'u':
    case 's':
    case 'b': {
        // Host order after reading: the low bytes come first.
        qint64 value = 0;
        const std::size_t size = std::min<std::size_t>(field.payloadSize(),
            field.type() == 'u'       ? 4
                : field.type() == 's' ? 2
                                      : 1);
        for (std::size_t i = size; i-- > 0;)
            value = value << 8 | field.payload()[i];
        if (field.type() == 'u')
            value = static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
        return field.type() == 'b' ? QJsonValue(value != 0) : QJsonValue(value);
    }
    default:
        return QStringLiteral("Type(%1)").arg(QLatin1Char(field.type()));
    }
}

QJsonArray cratesJson(const std::vector<std::shared_ptr<SeratoDB::SeratoCrate>>& crates)
{
    QJsonArray list;
    for (const auto& crate : crates) {
        QJsonArray files;
        for (const std::string& file : crate->files())
            files.append(QString::fromStdString(file));
        list.append(QJsonObject { { "name", QString::fromStdString(crate->cleanedCrateName()) },
            { "fullName", QString::fromStdString(crate->crateName()) }, { "files", files },
            { "crates", cratesJson(crate->childCrates()) } });
    }
    return list;
}

const char* statusName(int status)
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

} // namespace

int dumpSeratoLibrary(const QString& root)
{
    SeratoDB::SeratoManager manager;
    // The diagnostics go to standard error, the JSON alone to standard output.
    std::streambuf* const out = std::cout.rdbuf(std::cerr.rdbuf());
    const std::shared_ptr<SeratoDB::SeratoDatabase> database = manager.readDatabase(root.toUtf8().constData());
    std::cout.rdbuf(out);
    QJsonObject files;
    for (const auto& [path, file] : database->files()) {
        QJsonObject fields;
        for (const auto& field : file->record()->children)
            fields.insert(QString::fromStdString(field->tagText()), fieldJson(*field));
        files.insert(QString::fromStdString(path), fields);
    }
    const QJsonObject result { { "root", QString::fromStdString(database->root()) },
        { "version", QString::fromStdString(database->version()) }, { "complete", database->isComplete() },
        { "files", files }, { "crates", cratesJson(database->crates()) } };
    std::cout << QJsonDocument(result).toJson(QJsonDocument::Compact).toStdString() << '\n';
    return database->isComplete() ? 0 : 1;
}

int importSeratoLibraries(QCoreApplication& app, const std::shared_ptr<librarian::Librarian>& librarian,
    const QString& deviceRoots, const QString& musicFolder)
{
    ulvoDeviceHotPlugger::Options options;
    options.watchSystem = false;
    const auto hotPlugger = std::make_shared<ulvoDeviceHotPlugger>(options);
    for (const QString& name : QDir(deviceRoots).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        static_cast<void>(hotPlugger->addFolderDrive(QDir(deviceRoots).absoluteFilePath(name)));

    ulvo::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
    map->captureIdleThreadId();
    ulvo::refptr<JobController> controller(new JobController(nullptr, map.get()));

    auto job
        = std::make_unique<SeratoUpdateJob>(librarian, map, ulvoFileFormats::supportedReadExtensions(), hotPlugger);
    if (!musicFolder.isEmpty())
        job->setMusicFolder(QFileInfo(musicFolder).absoluteFilePath().toStdString());
    SeratoUpdateJob* const import = job.get();
    QJsonArray messages;
    QString lastMessage;
    QObject::connect(
        controller.get(), &JobController::jobProgressMessage, [&](ThreadWeaver::JobPointer, const QString& message) {
            // Standard error follows the run (the JSON alone goes to standard output).
            std::cerr << "message: " << message.toStdString() << '\n';
            // The per-file counts are many: the first of each kind is kept.
            const QString kind = message.section(QLatin1Char(' '), 1);
            if (kind != lastMessage.section(QLatin1Char(' '), 1))
                messages.append(message);
            lastMessage = message;
        });
    SeratoUpdateJob::Summary summary;
    int status = ThreadWeaver::JobInterface::Status_NoStatus;
    QObject::connect(controller.get(), &JobController::jobDone, [&](ThreadWeaver::JobPointer done) {
        status = done->status();
        summary = import->summary();
        app.quit();
    });
    // The reader's diagnostics go to standard error, the JSON alone to standard output.
    std::streambuf* const out = std::cout.rdbuf(std::cerr.rdbuf());
    auto* decorator = new ThreadWeaver::QObjectDecorator(job.release());
    if (!controller->enqueueJob(decorator, QStringLiteral("Import Serato Library"),
            QString::fromLatin1(JobController::kIconUpdateSerato), true, false)) {
        std::cout.rdbuf(out);
        std::cerr << "the job controller refused the job\n";
        return 1;
    }
    app.exec();
    std::cout.rdbuf(out);
    // Left out as every import says it: what the libraries named and the run
    // did not take (at least one when a library was not read whole).
    const std::size_t leftOut = std::max<std::size_t>(summary.leftOut(), summary.complete ? 0 : 1);
    const QJsonObject result { { "status", QString::fromLatin1(statusName(status)) },
        { "added", static_cast<qint64>(summary.added) }, { "found", static_cast<qint64>(summary.found) },
        { "removed", static_cast<qint64>(summary.removed) }, { "crates", static_cast<qint64>(summary.crates) },
        { "complete", leftOut == 0 }, { "damagedCrates", static_cast<qint64>(summary.damagedCrates) },
        { "missingCrates", static_cast<qint64>(summary.missingCrates) },
        { "unsupportedTracks", static_cast<qint64>(summary.unsupportedTracks) },
        { "repeatedTracks", static_cast<qint64>(summary.repeatedTracks) },
        { "refusedTracks", static_cast<qint64>(summary.refusedTracks) },
        { "skippedEntries", static_cast<qint64>(summary.skippedEntries) },
        { "skippedCrates", static_cast<qint64>(summary.skippedCrates) }, { "leftOut", static_cast<qint64>(leftOut) },
        { "error", QJsonDocument::fromJson(controller->jobError()).object() }, { "messages", messages } };
    std::cout << QJsonDocument(result).toJson(QJsonDocument::Compact).toStdString() << '\n';
    if (status != ThreadWeaver::JobInterface::Status_Success)
        return 1;
    return leftOut == 0 ? 0 : 3;
}
