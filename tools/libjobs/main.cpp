// libjobs: runs the library jobs on a real job controller.
//   libjobs --library DIR --device-roots DIR COMMAND ...
//     refresh [--options N] FILE...   refreshes the files' tracks from their tags
//                                     (N: the job's option bits, default 0 = full);
//                                     a file not in a library yet first becomes
//                                     a bare record of the library of its drive
//     edit [--file] FILE FIELD VALUE  sets a field of the file's track (FIELD "song",
//                                     "artist", "rating", "key", ... or its role
//                                     number; a key in any notation the listing
//                                     prints); --file writes the tag ("Title", ...
//                                     or its number) into the file instead
//     reimport [--take-key] FILE...   reads the tracks' tags again, keeping rating,
//                                     analysed tempo and length and the key
//     art                             fills missing album art from the files
//     missing [DRIVE]                 marks the tracks whose files are missing (of
//                                     one drive, or of every library) and lists
//                                     their paths; Failed, naming it, when a
//                                     library cannot be read
//     remove [--drum-decks DIR] FILE...  removes the files' tracks (see removalcommands.h)
//     reset-played                    clears every track's played state
//     tree, mklist, mvlist, rmlist, renumber: the list tree and list edits
//                                     (listcommands.cpp)
//     add [--folder] [--crate A/B] [--playlist P] PATH...
//                                     adds files and folders (addcommand.cpp)
//     list, unanalysed                see listcommand.cpp, unanalysedcommand.cpp
//     history, check-modified, sync   drive history lists and edited packed copies
//     switch, migrate                 see switchcommand.cpp, migratecommand.cpp
//     eject [--release-only] DRIVE    releases and unmounts a drive (ejectcommand.cpp)
// Files not in a library yet first become bare records (refresh, edit, reimport).
// The libraries are opened as by the librarian tool. The standard output
// holds only what a command lists; the job's progress messages go to the
// standard error as "message: TEXT", then "status: Success" (or Failed,
// Aborted) and, when it set one, "error: JSON", as do log lines. Before it
// exits the tool waits for the saves and jobs the job started
// (tools/common/pendingwork.h). Exit status 0 on Success when all of those
// succeeded too, 1 otherwise, 2 on wrong usage.
#include "libjobs/fileexistsupdatejob.h"

#include "libjobs/metadataupdatejob.h"
#include "libjobs/populatemissingalbumartjob.h"
#include "libjobs/reimporttrackmetadatajob.h"
#include "libjobs/updatetracksmetadatajob.h"

#include "jobs/framework/jobcontroller.h"

#include "library/libraryaccess/databaseutilities.h"

#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"
#include "librarian/facade/trackcollection.h"
#include "librarian/tracks/track.h"

#include "trackdata/metadata/metadata.h"

#include "state/statemap.h"
#include "state/translator.h"

#include "importcommand.h"
#include "intargument.h"
#include "keynotation.h"
#include "librarianoptions.h"
#include "removalcommands.h"
#include "listcommands.h"
#include "pendingwork.h"
#include "toolcommand.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMetaEnum>

#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace
{

struct Command {
    const char* name;
    const char* usage;
    const char* title;
    JobMaker make;
};

// The stored track of the file; a file not in a library yet is added as a
// bare record first. Null after printing why.
std::shared_ptr<librarian::Track> trackForFile(librarian::Librarian& librarian, const QString& file)
{
    const std::string path = QFileInfo(file).absoluteFilePath().toStdString();
    if (std::shared_ptr<librarian::Track> found = librarian.findTrackByPath(path))
        return found;
    // A mistyped name would otherwise become a track of no file.
    if (!QFileInfo::exists(QString::fromStdString(path))) {
        std::cerr << "no file " << path << " (and no track of that path)\n";
        return nullptr;
    }
    const auto bare = DatabaseUtilities::createIncompleteTrackAndPerformanceDataForFile(QString::fromStdString(path));
    if (const librarian::EErrorCode added = librarian.addTrack(*bare.first); added != librarian::Ok) {
        std::cerr << "cannot add " << path << " (error " << added << ")\n";
        return nullptr;
    }
    std::shared_ptr<librarian::Track> added = librarian.findTrackByPath(path);
    if (!added)
        std::cerr << "no library holds " << path << '\n';
    return added;
}

std::unique_ptr<Job> makeRefresh(ToolContext& context, const QStringList& arguments)
{
    int options = 0;
    std::vector<std::shared_ptr<librarian::Track>> tracks;
    for (int i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--options")) {
            if (!tools::intArgument(arguments, i, options) || options < 0)
                return nullptr;
            continue;
        }
        std::shared_ptr<librarian::Track> track = trackForFile(*context.librarian, arguments[i]);
        if (!track)
            return nullptr;
        tracks.push_back(std::move(track));
    }
    if (tracks.empty())
        return nullptr;
    return std::make_unique<UpdateTracksMetadataJob>(std::move(tracks), context.librarian, context.stateMap, options);
}

// A role number or column name of a track field, or a tag field number or
// name; -1 when unknown.
int fieldNumber(const QString& text, bool tagField)
{
    static const std::map<QString, int> kTrackFields {
        { "song", MetaDataUpdateJob::Song },
        { "artist", MetaDataUpdateJob::Artist },
        { "album", MetaDataUpdateJob::Album },
        { "key", MetaDataUpdateJob::Key },
        { "rating", MetaDataUpdateJob::Rating },
        { "comment", MetaDataUpdateJob::Comment },
        { "track", MetaDataUpdateJob::TrackNumber },
        { "genre", MetaDataUpdateJob::Genre },
        { "year", MetaDataUpdateJob::Year },
        { "label", MetaDataUpdateJob::Label },
        { "composer", MetaDataUpdateJob::Composer },
        { "remixer", MetaDataUpdateJob::Remixer },
        { "fileBytes", MetaDataUpdateJob::FileBytes },
    };
    bool ok = false;
    const int number = text.toInt(&ok);
    if (ok)
        return number;
    if (tagField) {
        const int value = QMetaEnum::fromType<MetaData::MetaDataField>().keyToValue(text.toLatin1().constData(), &ok);
        return ok ? value : -1;
    }
    const auto found = kTrackFields.find(text);
    return found != kTrackFields.end() ? found->second : -1;
}

// Takes a leading switch off the arguments; whether it was there.
bool takeSwitch(QStringList& arguments, const char* name)
{
    if (arguments.isEmpty() || arguments.first() != QLatin1String(name))
        return false;
    arguments.removeFirst();
    return true;
}

std::unique_ptr<Job> makeEdit(ToolContext& context, const QStringList& given)
{
    QStringList arguments = given;
    const bool fileTarget = takeSwitch(arguments, "--file");
    if (arguments.size() != 3)
        return nullptr;
    const int field = fieldNumber(arguments[1], fileTarget);
    if (field < 0)
        return nullptr;
    const QString path = QFileInfo(arguments[0]).absoluteFilePath();
    const auto files = context.librarian->getFileFactory();
    if (fileTarget)
        return std::make_unique<MetaDataUpdateJob>(files, context.librarian, path, field, arguments[2]);
    QVariant value = arguments[2];
    // A key is stored as its number; the text is read before anything is written.
    if (field == MetaDataUpdateJob::Key) {
        const std::optional<int> key = keynotation::storedKey(arguments[2]);
        if (!key) {
            std::cerr << "error: \"" << arguments[2].toStdString() << "\" names no key; the accepted forms:\n"
                      << keynotation::acceptedKeyForms().toStdString() << '\n';
            context.refusedWith = 2;
            return nullptr;
        }
        value = *key;
    }
    const std::shared_ptr<librarian::Track> track = trackForFile(*context.librarian, path);
    if (!track)
        return nullptr;
    return std::make_unique<MetaDataUpdateJob>(files, context.librarian, track->getUniversalId(), field, value);
}

std::unique_ptr<Job> makeReimport(ToolContext& context, const QStringList& given)
{
    QStringList arguments = given;
    const bool takeKey = takeSwitch(arguments, "--take-key");
    std::vector<long long> ids;
    for (const QString& file : arguments) {
        const std::shared_ptr<librarian::Track> track = trackForFile(*context.librarian, file);
        if (!track)
            return nullptr;
        ids.push_back(track->getUniversalId());
    }
    if (ids.empty())
        return nullptr;
    return std::make_unique<ReimportTrackMetadataJob>(std::move(ids), context.librarian, takeKey);
}

std::unique_ptr<Job> makeArt(ToolContext& context, const QStringList& arguments)
{
    if (!arguments.isEmpty())
        return nullptr;
    return std::make_unique<PopulateMissingAlbumArtJob>(context.librarian);
}

// The check of every library's tracks, or of one drive's; null after printing why.
std::unique_ptr<FileExistsUpdateJob> missingCheck(ToolContext& context, const QStringList& arguments)
{
    if (arguments.isEmpty())
        return FileExistsUpdateJob::ofLibraries(context.librarian, nullptr);
    if (arguments.size() != 1)
        return nullptr;
    std::shared_ptr<librarian::Device> device
        = context.librarian->getDeviceByPath(QFileInfo(arguments[0]).absoluteFilePath().toStdString());
    if (!device) {
        std::cerr << "no drive at " << arguments[0].toStdString() << '\n';
        return nullptr;
    }
    return FileExistsUpdateJob::ofLibraries(context.librarian, std::move(device));
}

// Marks the missing files and lists them, one path per line, then their number.
std::unique_ptr<Job> makeMissing(ToolContext& context, const QStringList& arguments)
{
    std::unique_ptr<FileExistsUpdateJob> job = missingCheck(context, arguments);
    if (!job)
        return nullptr;
    // The program keeps the finished job until the report ran.
    const FileExistsUpdateJob* check = job.get();
    context.report = [check] {
        for (const std::string& path : check->missingFiles())
            std::cout << "missing: " << path << '\n';
        std::cout << "missing files: " << check->missingFiles().size() << '\n';
    };
    return job;
}

const Command kCommands[] = {
    { "refresh", "refresh [--options N] FILE...", "Refresh tracks", &makeRefresh },
    { "edit", "edit [--file] FILE FIELD VALUE", "Metadata update", &makeEdit },
    { "reimport", "reimport [--take-key] FILE...", "Reimport metadata", &makeReimport },
    { "art", "art", "Populate missing album art", &makeArt },
    { "missing", "missing [DRIVE]", "Check for missing files", &makeMissing },
    { "remove", "remove [--drum-decks DIR] FILE...", "Removing tracks", &tools::makeRemoveTracks },
    { "reset-played", "reset-played", "Reset played state", &tools::makeResetPlayed },
    { "tree", "tree [--type T] [--merged] [--drives-only] [--kind K]", "List tree", &listcommands::makeTree },
    { "mklist", "mklist [--type T] [--unique] [--folder] [--drive DRIVE] A/B", "Create list",
        &listcommands::makeCreate },
    { "mvlist", "mvlist [--type T] [--before|--into|--after] [--ordering N] [--drive DRIVE] LIST [TARGET]", "Move list",
        &listcommands::makeMove },
    { "rmlist", "rmlist [--type T] [--kind K] [--drive DRIVE] A/B", "Remove list", &listcommands::makeRemove },
    { "renumber", "renumber [--by COLUMN] [--desc] [--drive DRIVE] A/B", "Re-number tracks",
        &listcommands::makeRenumber },
    { "add", "add [--folder] [--crate A/B] [--playlist P] PATH...", "Import files from filesystem", &makeAdd },
    { "list",
        "list [--drive DRIVE] [--search TEXT] [--crate A/B | --playlist A/B] [--columns C,...] [--order "
        "COLUMN[:desc],...] [--format table|tsv|json] [--key-notation standard|sharps|flats|open-key|camelot]",
        "Updating Track List", &makeList },
    { "unanalysed", "unanalysed [--count] [--drive PATH]", "Find unanalyzed tracks", &makeUnanalysed },
    { "switch", "switch FROM TO", "Device Switch", &makeSwitch },
    { "migrate", "migrate [--embedded] DRIVE", "Upgrading database", &makeMigrate },
    { "eject", "eject [--release-only] DRIVE", "Eject", &makeEject },
    { "import",
        "import [--crate A/B | --playlist A/B [--device DRIVE]] FILE... | --ids ID,... | --list A/B [--type "
        "crate|playlist] [--from DRIVE] --as crate|playlist [--into A/B]",
        "Import tracks", &makeImportJob },
    { "history", "history [--embedded] DRIVE", "Creating history list", &makeHistory },
    { "check-modified", "check-modified DRIVE", "Check for modified tracks", &makeCheckModified },
    { "sync", "sync DRIVE", "Sync modified tracks", &makeSync },
};

int usage()
{
    std::cerr << "usage: libjobs --library DIR --device-roots DIR COMMAND ...\n";
    for (const Command& command : kCommands)
        std::cerr << "  " << command.usage << '\n';
    return 2;
}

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

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const std::optional<tools::LibrarianOptions> options = tools::parseLibrarianOptions(app.arguments());
    if (!options)
        return usage();
    const Command* command = nullptr;
    for (const Command& candidate : kCommands)
        if (options->command == QLatin1String(candidate.name))
            command = &candidate;
    if (!command)
        return usage();

    ToolContext context { tools::openLibrarian(*options), nullptr, {} };
    if (!context.librarian)
        return 1;
    ulvo::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
    map->captureIdleThreadId();
    context.stateMap = map.get();
    ulvo::refptr<JobController> controller(new JobController(nullptr, map.get()));
    context.jobController = controller.get();
    tools::PendingWork pending;
    pending.watch(controller);
    std::unique_ptr<Job> job = command->make(context, options->rest);
    if (!job) {
        // A library another program holds is why nothing could be found.
        const std::vector<std::string> inUse = context.librarian->takeUnusableLibraries();
        for (const std::string& message : inUse)
            std::cerr << "error: " << message << '\n';
        if (!inUse.empty()) {
            std::cerr << "status: Failed\n";
            return 1;
        }
        return context.refusedWith != 0 ? context.refusedWith : usage();
    }

    ThreadWeaver::JobInterface::Status status = ThreadWeaver::JobInterface::Status_NoStatus;
    // Held so that a report may read the finished job.
    ThreadWeaver::JobPointer finished;
    QObject::connect(
        controller.get(), &JobController::jobProgressMessage, [](ThreadWeaver::JobPointer, const QString& message) {
            std::cerr << "message: " << message.toStdString() << '\n';
        });
    QObject::connect(controller.get(), &JobController::jobDone, [&](ThreadWeaver::JobPointer done) {
        status = done->status();
        finished = done;
        app.quit();
    });
    // The controller takes the job over.
    if (!controller->enqueueJob(
            job.release(), QString::fromLatin1(command->title), JobController::kIconRefresh, true, context.blocking)) {
        std::cerr << "the job controller refused the job\n";
        return 1;
    }
    app.exec();

    if (context.report)
        context.report();
    std::cout.flush();
    // A library that could not be read because another program held it
    // leaves the run incomplete.
    const std::vector<std::string> inUse = context.librarian->takeUnusableLibraries();
    for (const std::string& message : inUse)
        std::cerr << "error: " << message << '\n';
    if (!inUse.empty() && status == ThreadWeaver::JobInterface::Status_Success)
        status = ThreadWeaver::JobInterface::Status_Failed;
    std::cerr << "status: " << statusName(status) << '\n';
    if (!controller->jobError().isEmpty())
        std::cerr << "error: " << controller->jobError().toStdString() << '\n';
    const bool settled = pending.finish();
    return status == ThreadWeaver::JobInterface::Status_Success && settled ? 0 : 1;
}
