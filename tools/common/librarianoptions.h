#pragma once
// What the library tools share: "[--verbose] [--create] --library DIR --device-roots DIR COMMAND ...",
// their log callback, opening the computer's library with the drives below
// the device roots, and the tracks of files named on the command line.

#include "librarian/database.h"
#include "librarian/facade/librarian.h"
#include "ulvo/filefactory.h"
#include "librarian/facade/device.h"
#include "librarian/tracks/track.h"
#include "ulvo/logging.h"
#include "ulvo/pathutils.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QString>
#include <QStringList>

#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tools
{

inline void logToStandardError(librarian::LoggingObject::Level level, const std::string& name, const std::string& text)
{
    static const char* const kLevelNames[] = { "debug", "info", "warning", "critical", "fatal" };
    if (level < librarian::LoggingObject::Warning)
        return;
    std::cerr << kLevelNames[level] << ": (" << name << ") " << text;
    if (text.empty() || text.back() != '\n')
        std::cerr << '\n';
}

struct LibrarianOptions {
    QString library;
    QString roots;
    QString command;
    QStringList rest;
    // "--create": make the library when the folder holds none.
    bool create = false;
};

// "--verbose" or "-d": the program's debug output, and the logging
// categories announced as the program announces them when it starts.
inline void beVerbose()
{
    QLoggingCategory::setFilterRules(QStringLiteral("ulvo.*.debug=true"));
    ulvo::announceLoggingCategories();
}

// Empty when the options or the command are missing.
inline std::optional<LibrarianOptions> parseLibrarianOptions(const QStringList& args)
{
    LibrarianOptions options;
    int i = 1;
    for (; i < args.size() && args[i].startsWith("-"); ++i) {
        if (args[i] == "--verbose" || args[i] == "-d") {
            beVerbose();
            continue;
        }
        if (args[i] == "--create") {
            options.create = true;
            continue;
        }
        if (i + 1 >= args.size())
            return std::nullopt;
        if (args[i] == "--library")
            options.library = args[++i];
        else if (args[i] == "--device-roots")
            options.roots = args[++i];
        else
            return std::nullopt;
    }
    if (options.library.isEmpty() || options.roots.isEmpty() || i >= args.size())
        return std::nullopt;
    options.command = args[i];
    options.rest = args.mid(i + 1);
    return options;
}

// The drives below the roots, as the drive search reports mounted drives.
inline std::vector<std::string> drivesBelow(const QString& root)
{
    std::vector<std::string> drives;
    for (const QString& name : QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        drives.push_back(QDir(root).filePath(name).toStdString());
    return drives;
}

using CorruptedDatabaseCallback = std::function<void(std::shared_ptr<librarian::Device>)>;

// The Librarian with the computer's library and every drive folder below the
// device roots that holds a library (or the initial search's drives; none
// without device roots); null after printing why when the computer's library
// or a drive's library cannot be opened.
inline std::shared_ptr<librarian::Librarian> openLibrarian(
    const LibrarianOptions& options, bool initialSearch = false, CorruptedDatabaseCallback onCorrupted = {})
{
    using librarian::Librarian;
    // A mistyped folder must not become a new, empty library.
    const QString folder = QDir(options.library).absolutePath();
    if (!options.create
        && !QFileInfo::exists(folder + "/" + QString::fromStdString(librarian::Database::kDatabaseNameMetaData))) {
        std::cerr << "no library in " << folder.toStdString() << " (make one with libdb init, or pass --create)\n";
        return nullptr;
    }
    if (!options.roots.isEmpty())
        ulvoUtils::path::setAdditionalDeviceRoots({ QDir(options.roots).absolutePath() });
    auto librarian = std::make_shared<Librarian>(
        &logToStandardError, std::make_shared<ulvoFileFactory>(false), Librarian::createPlayedIndicator());
    if (onCorrupted)
        librarian->setFunctionToCallOnCorruptedDatabase(std::move(onCorrupted));
    if (!librarian->addDefaultDevice(folder.toStdString())) {
        std::cerr << "cannot open the library in " << options.library.toStdString() << '\n';
        return nullptr;
    }
    if (options.roots.isEmpty())
        return librarian;
    librarian->setDrivePaths(drivesBelow(QDir(options.roots).absolutePath()));
    const auto found = initialSearch ? librarian->searchForInitialDevices()
                                     : librarian->searchForNewDevices(librarian->getDrivePaths());
    if (!found.empty())
        librarian->deviceAdded();
    // A drive whose library is refused (damaged, or not what the program
    // makes) stops the tool before it does anything: what the command was
    // asked for would silently leave that library out.
    bool refused = false;
    for (const auto& device : found) {
        if (!QDir(QString::fromStdString(device->getPath() + Librarian::kLibraryDirectory)).exists())
            continue;
        librarian->createDatabasesIfNotSet(device, false);
        if (!device->getDatabase(librarian::NormalDatabase)) {
            // Why: busy (another writer held it past the wait), in use, or not the drive's own.
            if (const std::string why = device->takeUnusableMessage(); !why.empty())
                std::cerr << why << '\n';
            std::cerr << "the library on " << device->getPath() << " was refused; nothing was done\n";
            refused = true;
        }
    }
    return refused ? nullptr : librarian;
}

// The file's track, added to the library of its drive when it has none; null
// with the library's code in `code` when it cannot be added (TrackNotFound,
// after saying so, when there is neither a track nor a file of that path).
inline std::shared_ptr<librarian::Track> trackOfFile(librarian::Librarian& librarian, const QString& file, int& code)
{
    const std::string path = QDir::cleanPath(QDir(file).absolutePath()).toStdString();
    if (auto track = librarian.findTrackByPathInAllDatabases(path))
        if (!track->_isExternalTrack.getValue())
            return track;
    // A mistyped name would otherwise become a track of no file.
    if (!QFileInfo::exists(QString::fromStdString(path))) {
        std::cerr << "no file " << path << " (and no track of that path)\n";
        code = librarian::TrackNotFound;
        return nullptr;
    }
    auto track = std::make_shared<librarian::Track>();
    track->_path.setValue(path);
    track->_filename.setValue(QFileInfo(file).fileName().toStdString());
    code = librarian.addTrack(*track);
    return code == librarian::Ok ? track : nullptr;
}

} // namespace tools
