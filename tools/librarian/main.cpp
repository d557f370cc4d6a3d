// librarian: a developer tool for the library facade.
//   librarian --library DIR --device-roots DIR COMMAND
//     init                 opens (creating) the computer's library in DIR with its mirrors
//     devices [--initial]  one line per device: path, "main" or "drive", number of libraries
//     mountpoint PATH...   the drive mount point of each path
//     db-for PATH...       the folder of the library that holds each file, or "none"
//     has-track PATH...    "yes" or "no": the library of the file's drive holds it
//     add FILE...          adds the files to the libraries of their drives
//     rm FILE...           removes the files' tracks with their references
//     crate add LIST FILE... | crate rm LIST | crate mv LIST TO | crate tree
//     playlist add LIST FILE...
//     history add FILE     enters the file in this run's history list
//     prepare add FILE     enters the file in the prepare list of its drive
// A list path is written "A/B" ("" for the top). Files not in a library yet
// are added first. A refused operation prints its code and exits with 1.
// At start the computer's library is opened and the drives below the device
// roots are added and their libraries opened, as the program's drive search
// does (with --initial only drives that hold a library folder). Log lines go
// to the standard error stream. Exit status 0 on success, 1 on a failure, 2
// on wrong usage, 3 when a device was dropped for a corrupted library.
#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"
#include "librarian/lists/list.h"
#include "librarian/lists/liststructurenode.h"
#include "librarian/perfdata/performancedata.h"
#include "librarian/tracks/track.h"

#include "ulvo/filefactory.h"
#include "ulvo/pathutils.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <atomic>
#include <iostream>
#include <memory>
#include <string>

namespace
{

using librarian::Librarian;
using librarian::LoggingObject;

const char* kLevelNames[] = { "debug", "info", "warning", "critical", "fatal" };

void logToStandardError(LoggingObject::Level level, const std::string& name, const std::string& text)
{
    if (level < LoggingObject::Warning)
        return;
    std::cerr << kLevelNames[level] << ": (" << name << ") " << text;
    if (text.empty() || text.back() != '\n')
        std::cerr << '\n';
}

int usage()
{
    std::cerr << "usage: librarian --library DIR --device-roots DIR "
                 "init | devices [--initial] | mountpoint PATH... | db-for PATH... | has-track PATH... | add FILE... | "
                 "rm FILE... | crate add LIST FILE... | crate rm LIST | crate mv LIST TO | crate tree | "
                 "playlist add LIST FILE... | history add FILE | prepare add FILE\n";
    return 2;
}

// The drives below the roots, as the drive search reports mounted drives.
std::vector<std::string> drivesBelow(const QString& root)
{
    std::vector<std::string> drives;
    for (const QString& name : QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        drives.push_back(QDir(root).filePath(name).toStdString());
    return drives;
}

std::vector<std::string> listPath(const QString& text)
{
    std::vector<std::string> path;
    for (const QString& title : text.split('/', Qt::SkipEmptyParts))
        path.push_back(title.toStdString());
    return path;
}

int refused(const char* what, int code)
{
    std::cout << what << " refused: " << code << '\n';
    return 1;
}

std::string absolute(const QString& file)
{
    return QDir::cleanPath(QDir(file).absolutePath()).toStdString();
}

// The file's track, added to the library of its drive when it has none.
std::shared_ptr<librarian::Track> trackOf(Librarian& librarian, const QString& file, int& code)
{
    const std::string path = absolute(file);
    if (auto track = librarian.findTrackByPathInAllDatabases(path))
        if (!track->_isExternalTrack.getValue())
            return track;
    auto track = std::make_shared<librarian::Track>();
    track->_path.setValue(path);
    track->_filename.setValue(QFileInfo(file).fileName().toStdString());
    code = librarian.addTrack(*track);
    return code == librarian::Ok ? track : nullptr;
}

void printTree(const librarian::ListStructureNode& node, const std::string& indent)
{
    for (unsigned long i = 0; i < node.getNumberOfChildNodes(); ++i) {
        std::cout << indent << node.getChild(i)->getTitle() << '\n';
        printTree(*node.getChild(i), indent + "  ");
    }
}

// The commands that change tracks and lists; -1 for an unknown one.
int runListCommand(Librarian& librarian, const QString& command, const QStringList& rest)
{
    using namespace librarian;
    const QString sub = rest.value(0);
    int code = Ok;
    if (command == "add" || command == "rm") {
        if (rest.isEmpty())
            return usage();
        if (command == "add") {
            std::vector<Database::TrackWithPerformanceData> pairs;
            for (const QString& file : rest) {
                auto track = std::make_shared<Track>();
                track->_path.setValue(absolute(file));
                track->_filename.setValue(QFileInfo(file).fileName().toStdString());
                pairs.emplace_back(track, std::make_shared<PerformanceData>());
            }
            code = librarian.addTracksWithPerformanceData(pairs, NormalDatabase, DatabaseInterruptor(), false);
            return code == Ok ? 0 : refused("add", code);
        }
        std::vector<long long> ids;
        for (const QString& file : rest)
            if (const auto track = librarian.findTrackByPathInAllDatabases(absolute(file)))
                ids.push_back(track->getUniversalId());
        return librarian.removeTracks(ids) ? 0 : refused("rm", RemoveTracksFailed);
    }
    if ((command == "crate" || command == "playlist") && sub == "add" && rest.size() >= 3) {
        std::vector<std::shared_ptr<Track>> tracks;
        for (const QString& file : rest.mid(2)) {
            auto track = trackOf(librarian, file, code);
            if (!track)
                return refused("add", code);
            tracks.push_back(std::move(track));
        }
        const std::vector<std::string> path = listPath(rest[1]);
        if (command == "crate")
            code = librarian.addTracksToCrateWithListPath(tracks, path, NormalDatabase, List::kIndexBehindLastEntry);
        else
            for (const auto& track : tracks)
                if (code == Ok)
                    code = librarian.addTrackToPlaylistWithListPath(
                        track, path, NormalDatabase, List::kIndexBehindLastEntry);
        return code == Ok ? 0 : refused("add", code);
    }
    if (command == "crate" && sub == "rm" && rest.size() == 2) {
        code = librarian.removeListsByListPath(Crate, listPath(rest[1]), NormalDatabase);
        return code == Ok ? 0 : refused("rm", code);
    }
    if (command == "crate" && sub == "mv" && rest.size() == 3) {
        code = librarian.moveCrateByCratePathToCratePath(
            Crate, listPath(rest[1]), Crate, listPath(rest[2]), NormalDatabase);
        return code == Ok ? 0 : refused("mv", code);
    }
    if (command == "crate" && sub == "tree" && rest.size() == 1) {
        ListStructureNode root;
        code = librarian.getListsStructure(Crate, NormalDatabase, kListSortingAlphabetical, root);
        if (code != Ok)
            return refused("tree", code);
        printTree(root, "");
        return 0;
    }
    if ((command == "history" || command == "prepare") && sub == "add" && rest.size() == 2) {
        const auto track = trackOf(librarian, rest[1], code);
        if (!track)
            return refused("add", code);
        if (command == "history") {
            code = librarian.createHistorylistForCurrentSession(
                QDateTime::currentDateTime().toString("yyyy-MM-dd hh:mm").toStdString());
            if (code == Ok)
                code = librarian.addTrackToCurrentHistorylist(*track, QDateTime::currentSecsSinceEpoch());
        } else {
            const auto list = librarian.getOrCreatePreparelistOfDevice(
                librarian.getOrCreateDeviceForPath(track->getAbsoluteFilePath()));
            code = list ? list->addTrack(track, List::kIndexBehindLastEntry, false, true) : NoDevice;
        }
        return code == Ok ? 0 : refused("add", code);
    }
    if (command == "crate" || command == "playlist" || command == "history" || command == "prepare")
        return usage();
    return -1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList args = application.arguments();
    QString library;
    QString roots;
    int i = 1;
    for (; i + 1 < args.size() && args[i].startsWith("--"); i += 2) {
        if (args[i] == "--library")
            library = args[i + 1];
        else if (args[i] == "--device-roots")
            roots = args[i + 1];
        else
            return usage();
    }
    if (library.isEmpty() || roots.isEmpty() || i >= args.size())
        return usage();
    const QString command = args[i];
    const QStringList rest = args.mid(i + 1);
    const bool initial = command == "devices" && rest.contains("--initial");

    ulvoUtils::path::setAdditionalDeviceRoots({ QDir(roots).absolutePath() });
    const auto librarian = std::make_shared<Librarian>(
        &logToStandardError, std::make_shared<ulvoFileFactory>(false), Librarian::createPlayedIndicator());
    std::atomic<int> corrupted { 0 };
    librarian->setFunctionToCallOnCorruptedDatabase([&](std::shared_ptr<librarian::Device>) { ++corrupted; });
    if (!librarian->addDefaultDevice(QDir(library).absolutePath().toStdString())) {
        std::cerr << "cannot open the library in " << library.toStdString() << '\n';
        return 1;
    }
    librarian->setDrivePaths(drivesBelow(QDir(roots).absolutePath()));
    const auto found
        = initial ? librarian->searchForInitialDevices() : librarian->searchForNewDevices(librarian->getDrivePaths());
    if (!found.empty())
        librarian->deviceAdded();
    for (const auto& device : found)
        if (QDir(QString::fromStdString(device->getPath() + Librarian::kLibraryDirectory)).exists())
            librarian->createDatabasesIfNotSet(device, false);

    int status = 0;
    if (command == "init") {
        std::cout << librarian->getDefaultDevice()->getDatabases().front()->getPathToDatabase() << '\n';
    } else if (command == "devices") {
        for (const auto& device : librarian->getDevices())
            std::cout << device->getPath() << '\t' << (device->isMain() ? "main" : "drive") << '\t'
                      << device->getDatabases().size() << '\n';
    } else if (command == "mountpoint" || command == "db-for" || command == "has-track") {
        if (rest.isEmpty())
            return usage();
        for (const QString& path : rest) {
            const std::string text = path.toStdString();
            if (command == "mountpoint") {
                std::cout << librarian->getDriveMountPoint(text).string() << '\n';
            } else if (command == "db-for") {
                const auto database = librarian->getDatabaseForFilePath(text);
                std::cout << (database ? database->getPathToDatabase() : std::string("none")) << '\n';
            } else {
                std::cout << (librarian->isTrackInLibrarian(std::filesystem::path(text)) ? "yes" : "no") << '\n';
            }
        }
    } else {
        status = runListCommand(*librarian, command, rest);
        if (status < 0)
            return usage();
    }
    if (corrupted > 0)
        status = 3;
    return status;
}
