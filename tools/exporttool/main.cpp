// exporttool: packs files or tracks into the library on a drive.
//   exporttool [--verbose] [--create] --library DIR --device-roots DIR COMMAND ...
//     pack --drive DRIVE (--files F... | --urls U... | --ids I...) [--pack-missing]
//          [--free BYTES] [--file-system TYPE] [--abort-after N] [--json]
//       runs a packing job through a real job controller (under the import
//       policy, as the program schedules it) into DRIVE's "Korvel Library".
//       --ids takes the record ids of tracks of the computer's library (the
//       ids its "Track" table gives them; universal ids last one run only).
//       --free stands in that many free bytes for the drive, --file-system a
//       file-system type ("vfat": a FAT32 drive); --abort-after N asks the job
//       to abort once it has copied N files.
//     drives [--json]
//       the drive list after one device search: the computer's own volume
//       "/" (named by the host's name, as the program lists it) and the
//       folders below the device roots as drives, each row with every role
//       by its name (see drivescommand.h).
//   pack-list, drop: see listcommands.h; zvx-convert: see zvxcommand.h;
//   zvx-check: see zvxcheckcommand.h.
// The standard output holds the outcome: status, result (0 packed, 1 some
// source files missing, 2 stopped, 3 some tracks refused: a source that is
// no track, a target behind a link out of the drive), error (title and
// message, the first refusal's reason), copied (files
// written to the drive and left there), copiesRemoved (copies a failed run
// made and removed again, having no record), inserted (records added), messages (the job's
// progress messages) and, in the JSON object only, progress (the fractions
// reported); as "key: value" lines, or one JSON object with --json.
// Exit status 0 on Success, 1 otherwise, 2 on wrong usage.
#include "export/importtolistjob.h"
#include "export/packtracksjob.h"

#include "jobrun.h"
#include "listcommands.h"
#include "usage.h"
#include "zvxcommand.h"

#include "jobs/framework/jobcontroller.h"

#include "library/librarycontrol/packingcontroller.h"
#include "library/preferences/librarypreferences.h"

#include "librarian/database.h"
#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"

#include "state/statemap.h"
#include "state/translator.h"

#include "ulvo/filelisting.h"

#include "drivescommand.h"
#include "zvxcheckcommand.h"
#include "librarianoptions.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <csignal>
#include <iostream>
#include <memory>
#include <optional>

namespace
{

// Aborts itself after a number of copies (tests stop a packing in the middle).
class ToolPackingJob : public PackTracksJob
{
public:
    using PackTracksJob::PackTracksJob;
    void abortAfterCopies(int copies) { m_abortAfter = copies; }

protected:
    void onFileCopied(const QString&) override
    {
        if (m_abortAfter > 0 && filesCopied() >= m_abortAfter)
            requestAbort();
    }

private:
    int m_abortAfter = 0;
};

struct PackOptions {
    QString drive;
    QStringList files;
    QList<QUrl> urls;
    QVector<qint64> ids;
    bool packMissing = false;
    std::optional<qint64> free;
    std::optional<QByteArray> fileSystem;
    int abortAfter = 0;
    bool json = false;
};

std::optional<PackOptions> parsePack(const QStringList& arguments)
{
    PackOptions options;
    enum { None, Files, Urls, Ids } list = None;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        const bool hasValue = i + 1 < arguments.size();
        bool ok = true;
        if (argument == QLatin1String("--drive") && hasValue) {
            options.drive = QDir::cleanPath(QDir(arguments[++i]).absolutePath());
        } else if (argument == QLatin1String("--files")) {
            list = Files;
        } else if (argument == QLatin1String("--urls")) {
            list = Urls;
        } else if (argument == QLatin1String("--ids")) {
            list = Ids;
        } else if (argument == QLatin1String("--pack-missing")) {
            options.packMissing = true;
        } else if (argument == QLatin1String("--json")) {
            options.json = true;
        } else if (argument == QLatin1String("--free") && hasValue) {
            options.free = arguments[++i].toLongLong(&ok);
        } else if (argument == QLatin1String("--file-system") && hasValue) {
            options.fileSystem = arguments[++i].toUtf8();
        } else if (argument == QLatin1String("--abort-after") && hasValue) {
            options.abortAfter = arguments[++i].toInt(&ok);
        } else if (argument.startsWith(QLatin1String("--"))) {
            return std::nullopt;
        } else if (list == Files) {
            options.files.append(QDir::cleanPath(QDir(argument).absolutePath()));
        } else if (list == Urls) {
            options.urls.append(QUrl::fromUserInput(argument, QDir::currentPath(), QUrl::AssumeLocalFile));
        } else if (list == Ids) {
            options.ids.append(argument.toLongLong(&ok));
        } else {
            return std::nullopt;
        }
        if (!ok)
            return std::nullopt;
    }
    if (options.drive.isEmpty() || (options.files.isEmpty() && options.urls.isEmpty() && options.ids.isEmpty()))
        return std::nullopt;
    return options;
}

} // namespace

int main(int argc, char** argv)
{
    // A drive that takes no more (a file-size limit) fails the write with
    // EFBIG and the copy reports it, instead of the signal ending the tool.
    std::signal(SIGXFSZ, SIG_IGN);
    QCoreApplication app(argc, argv);
    const std::optional<tools::LibrarianOptions> librarianOptions = tools::parseLibrarianOptions(app.arguments());
    if (librarianOptions && librarianOptions->command == QLatin1String("drives")) {
        const std::shared_ptr<librarian::Librarian> librarian = tools::openLibrarian(*librarianOptions);
        if (!librarian)
            return 1;
        const int status = exporttool::runDrives(librarian, *librarianOptions);
        return status == 2 ? exporttool::usage() : status;
    }
    if (librarianOptions && librarianOptions->command == QLatin1String("zvx-check")) {
        const std::shared_ptr<librarian::Librarian> librarian = tools::openLibrarian(*librarianOptions);
        const int status = librarian ? exporttool::runZvxCheck(librarian, *librarianOptions) : 1;
        return status == 2 ? exporttool::usage() : status;
    }
    if (!librarianOptions)
        return exporttool::usage();
    const QString& command = librarianOptions->command;
    const bool listCommand = command == QLatin1String("pack-list") || command == QLatin1String("drop")
        || command == QLatin1String("zvx-convert");
    if (command != QLatin1String("pack") && !listCommand)
        return exporttool::usage();
    const std::optional<PackOptions> options
        = listCommand ? std::optional<PackOptions>(PackOptions()) : parsePack(librarianOptions->rest);
    if (!options)
        return exporttool::usage();
    const std::shared_ptr<librarian::Librarian> librarian = tools::openLibrarian(*librarianOptions);
    if (!librarian)
        return 1;

    ulvo::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
    map->captureIdleThreadId();
    const LibraryPreferences preferences(map.get());
    ulvo::refptr<JobController> controller(new JobController(nullptr, map.get()));
    ulvo::refptr<PackingController> packing(new PackingController(nullptr, map.get(), controller));
    const exporttool::JobRunner runner { map.get(), controller.get(), packing.get() };
    if (command == QLatin1String("pack-list"))
        return exporttool::packList(librarianOptions->rest, librarian, runner, preferences);
    if (command == QLatin1String("drop"))
        return exporttool::drop(librarianOptions->rest, librarian, runner, preferences);
    if (command == QLatin1String("zvx-convert")) {
        const int status
            = exporttool::zvxConvert(librarianOptions->rest, librarian, map.get(), controller.get(), preferences);
        return status == 2 ? exporttool::usage() : status;
    }

    auto job = std::make_unique<ToolPackingJob>(librarian,
        options->drive + QString::fromStdString(librarian::Librarian::kLibraryDirectory), map.get(), preferences);
    if (!options->files.isEmpty())
        job->setFilesToPack(options->files);
    if (!options->urls.isEmpty())
        job->setUrlsToPack(options->urls, ImportFilesToListJob::audioFileFilter(), true);
    if (!options->ids.isEmpty()) {
        const auto computer = librarian->getDefaultDevice()->getDatabase(librarian::NormalDatabase);
        QVector<qint64> universalIds;
        for (const qint64 id : options->ids)
            universalIds.append(computer ? computer->convertIdToUniversalId(id) : id);
        job->setUniversalTrackIdsToPack(universalIds);
    }
    if (options->packMissing)
        job->setPackMissingFiles(true);
    if (options->free || options->fileSystem)
        job->setDriveFacts(std::make_shared<OverriddenDriveFacts>(
            std::make_shared<SystemDriveFacts>(), options->free, options->fileSystem));
    job->abortAfterCopies(options->abortAfter);
    return exporttool::runAndReport(runner, job.release(), QStringLiteral("Packing to %1").arg(options->drive),
        QString::fromLatin1(PackingController::kIconPackCrates), options->json);
}
