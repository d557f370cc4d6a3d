// librarian: a developer tool for the library facade.
//   librarian --library DIR --device-roots DIR COMMAND
//     init                 opens (creating) the computer's library in DIR with its mirrors
//     devices [--initial]  one line per device: path, "main" or "drive", number of libraries
//     mountpoint PATH...   the drive mount point of each path
//     db-for PATH...       the folder of the library that holds each file, or "none"
//     has-track PATH...    "yes" or "no": the library of the file's drive holds it
//     seed --tracks N --drives K
//                          makes K drives below the device roots with libraries and
//                          spreads N generated tracks over the computer's and theirs
//     query [--search WORD] [--order COLUMN] [--count] [--distinct COLUMN] [--totals]
//                          the tracks of every library (those containing WORD),
//                          ordered by a column number; prints the count, the
//                          distinct values of a column one per line, the totals
//                          ("duration N", "bytes N"), or else one path per line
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
// does (with --initial only drives that hold a library folder). Every edit is
// written before its command returns: nothing runs on after it. Log lines go
// to the standard error stream. Exit status 0 on success, 1 on a failure, 2
// on wrong usage, 3 when a device was dropped for a corrupted library.
#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"
#include "librarian/facade/trackcollection.h"
#include "librarian/lists/list.h"
#include "librarian/lists/liststructurenode.h"
#include "librarian/perfdata/performancedata.h"
#include "librarian/tracks/track.h"
#include "librarygenerator.h"

#include "librarianoptions.h"
#include "ulvo/filefactory.h"
#include "ulvo/pathutils.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <atomic>
#include <iostream>
#include <optional>
#include <sstream>
#include <variant>
#include <memory>
#include <string>

namespace
{

using librarian::Librarian;

int usage()
{
    std::cerr << "usage: librarian --library DIR --device-roots DIR "
                 "init | devices [--initial] | mountpoint PATH... | db-for PATH... | has-track PATH... | "
                 "seed --tracks N --drives K | "
                 "query [--search WORD] [--order COLUMN] [--count] [--distinct COLUMN] [--totals] | add FILE... | "
                 "rm FILE... | crate add LIST FILE... | crate rm LIST | crate mv LIST TO | crate tree | "
                 "playlist add LIST FILE... | history add FILE | prepare add FILE\n";
    return 2;
}

// A column number of the track columns (0..32).
bool columnNumber(const QString& text, librarian::ETrackColumn& column)
{
    bool ok = false;
    const int number = text.toInt(&ok);
    if (!ok || number < 0 || number > librarian::TrackColumnFileBytes)
        return false;
    column = static_cast<librarian::ETrackColumn>(number);
    return true;
}

std::string text(const librarian::ColumnValue& value)
{
    std::ostringstream out;
    std::visit(
        [&out](const auto& held) {
            using Held = std::decay_t<decltype(held)>;
            if constexpr (std::is_same_v<Held, std::monostate>)
                return;
            else if constexpr (std::is_same_v<Held, librarian::Bytes>)
                out << held.size() << " bytes";
            else
                out << held;
        },
        value);
    return out.str();
}

// Makes the drives and their libraries, then spreads the tracks over the
// computer's library and theirs.
int seed(Librarian& librarian, const QString& roots, const QStringList& options)
{
    int tracks = -1;
    int drives = -1;
    for (int i = 0; i + 1 < options.size(); i += 2) {
        bool ok = false;
        const int value = options[i + 1].toInt(&ok);
        if (!ok || value < 0)
            return usage();
        if (options[i] == "--tracks")
            tracks = value;
        else if (options[i] == "--drives")
            drives = value;
        else
            return usage();
    }
    if (tracks < 0 || drives < 0 || options.size() != 4)
        return usage();
    std::vector<std::shared_ptr<librarian::Database>> libraries { librarian.getDefaultDevice()->getDatabase(
        librarian::NormalDatabase) };
    for (int d = 1; d <= drives; ++d) {
        const QString path = QDir(roots).absoluteFilePath(QString("Drive%1").arg(d));
        QDir().mkpath(path);
        std::shared_ptr<librarian::Device> device = librarian.getDeviceByPath(path.toStdString());
        if (!device)
            device = librarian.addDevice(path.toStdString());
        librarian.createDatabasesIfNotSet(device, true);
        const auto library = device ? device->getDatabase(librarian::NormalDatabase) : nullptr;
        if (!library) {
            std::cerr << "cannot create the library of " << path.toStdString() << '\n';
            return 1;
        }
        libraries.push_back(library);
    }
    const int share = tracks / static_cast<int>(libraries.size());
    for (std::size_t i = 0; i < libraries.size(); ++i) {
        const int count = i == 0 ? tracks - share * static_cast<int>(libraries.size() - 1) : share;
        const auto connection = libraries[i]->getDatabaseConnectionMetaData();
        if (!connection || libdb::generateTracks(*connection, count, static_cast<unsigned>(i + 1)) != librarian::Ok) {
            std::cerr << "cannot add tracks to " << libraries[i]->getPathToDatabase() << '\n';
            return 1;
        }
    }
    std::cout << tracks << " tracks in " << libraries.size() << " libraries\n";
    return 0;
}

int query(Librarian& librarian, const QStringList& options)
{
    std::vector<std::string> words;
    librarian::TrackOrdering ordering;
    std::optional<librarian::ETrackColumn> distinct;
    bool count = false;
    bool totals = false;
    for (int i = 0; i < options.size(); ++i) {
        const QString& option = options[i];
        const bool hasValue = i + 1 < options.size();
        librarian::ETrackColumn column = librarian::TrackColumnTitle;
        if (option == "--search" && hasValue)
            words.push_back(options[++i].toStdString());
        else if (option == "--order" && hasValue && columnNumber(options[++i], column))
            ordering.emplace_back(column, librarian::OrderAscending);
        else if (option == "--distinct" && hasValue && columnNumber(options[++i], column))
            distinct = column;
        else if (option == "--count")
            count = true;
        else if (option == "--totals")
            totals = true;
        else
            return usage();
    }
    if (distinct)
        librarian.setTrackCollectionColumnsToUpdateForUniqueValues({ *distinct });
    auto tracks = librarian::TrackCollection::createTrackCollectionAndRegisterAtLibrarian(
        librarian, librarian::TrackCollectionNone, totals);
    if (words.empty())
        librarian.getAllTracks(ordering, librarian::AllDatabaseTypes, tracks, {});
    else
        librarian.getAllTrackContainingText(words, ordering, librarian::AllDatabaseTypes, tracks, {});
    if (!tracks->isComplete()) {
        std::cerr << "the query failed\n";
        return 1;
    }
    if (count)
        std::cout << tracks->size() << '\n';
    if (distinct)
        for (const librarian::ColumnValue& value : tracks->getUniqueColumnValues(*distinct))
            std::cout << text(value) << '\n';
    if (totals)
        std::cout << "duration " << tracks->getTotalDurationSeconds() << "\nbytes " << tracks->getTotalFileBytes()
                  << '\n';
    if (!count && !distinct && !totals)
        for (std::size_t i = 0; i < tracks->size(); ++i)
            if (const auto track = tracks->getTrackAt(i))
                std::cout << track->_path.getValue() << '\n';
    return 0;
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
            code = librarian.addTracksWithPerformanceData(pairs, NormalDatabase, DatabaseInterruptor());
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
            auto track = tools::trackOfFile(librarian, file, code);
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
        const auto track = tools::trackOfFile(librarian, rest[1], code);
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
    auto options = tools::parseLibrarianOptions(args);
    if (!options)
        return usage();
    // Making a library is what these two are for.
    if (options->command == "init" || options->command == "seed")
        options->create = true;
    const QString& roots = options->roots;
    const QString& command = options->command;
    const QStringList& rest = options->rest;
    const bool initial = command == "devices" && rest.contains("--initial");
    if (command == "seed")
        QDir().mkpath(roots);

    std::atomic<int> corrupted { 0 };
    const auto librarian
        = tools::openLibrarian(*options, initial, [&](std::shared_ptr<librarian::Device>) { ++corrupted; });
    if (!librarian)
        return 1;

    // A library another program holds fails the run, whatever the command.
    int status = 0;
    const auto reportInUse = [&] {
        for (const std::string& message : librarian->takeUnusableLibraries()) {
            std::cerr << "error: " << message << '\n';
            status = 1;
        }
    };
    reportInUse();
    if (status != 0)
        return status;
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
    } else if (command == "seed") {
        status = seed(*librarian, roots, rest);
    } else if (command == "query") {
        status = query(*librarian, rest);
    } else {
        status = runListCommand(*librarian, command, rest);
        if (status < 0)
            return usage();
    }
    if (status == 0)
        reportInUse();
    if (corrupted > 0)
        status = 3;
    return status;
}
