// import [--crate A/B | --playlist A/B [--device DRIVE]] FILE... | --ids ID,...
//     imports the tracks into the library of each file's drive (a file that no
//     database holds becomes a record of the file-system mirror first) and
//     appends them to the crate, or to the playlist of the drive's library
//     (default: the computer's)
// import --list A/B [--type crate|playlist] [--from DRIVE] --as crate|playlist [--into A/B]
//     imports the tracks of a list (default: a playlist) of the drive's
//     library (default: the computer's) and recreates the list, in its order,
//     in the computer's library (inside --into)
#include "importcommand.h"

#include "toolcommand.h"

#include "libjobs/imports/importlistaslistjob.h"
#include "libjobs/imports/importtracksjob.h"

#include "library/preferences/librarypreferences.h"

#include "librarian/database.h"
#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"
#include "librarian/lists/list.h"
#include "librarian/perfdata/performancedata.h"
#include "librarian/tracks/track.h"

#include <QDir>
#include <QFileInfo>

#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace
{

std::vector<std::string> listPath(const QString& text)
{
    std::vector<std::string> path;
    for (const QString& title : text.split('/', Qt::SkipEmptyParts))
        path.push_back(title.toStdString());
    return path;
}

std::optional<librarian::EListType> listType(const QString& text)
{
    if (text == QLatin1String("crate"))
        return librarian::Crate;
    if (text == QLatin1String("playlist"))
        return librarian::Playlist;
    std::cerr << "list type " << text.toStdString() << " is neither crate nor playlist\n";
    return std::nullopt;
}

// "--name value" pairs and the rest; empty after printing why.
std::optional<std::map<QString, QString>> options(const QStringList& arguments, QStringList& rest)
{
    std::map<QString, QString> found;
    for (int i = 0; i < arguments.size(); ++i) {
        if (!arguments[i].startsWith(QLatin1String("--"))) {
            rest.append(arguments[i]);
            continue;
        }
        if (i + 1 >= arguments.size()) {
            std::cerr << arguments[i].toStdString() << " needs a value\n";
            return std::nullopt;
        }
        found[arguments[i]] = arguments[i + 1];
        ++i;
    }
    return found;
}

// The track of the file in any database, a new mirror record otherwise.
long long universalIdOfFile(librarian::Librarian& library, const QString& file)
{
    const std::string path = QDir::cleanPath(QFileInfo(file).absoluteFilePath()).toStdString();
    if (const auto track = library.findTrackByPathInAllDatabases(path))
        return track->getUniversalId();
    const std::shared_ptr<librarian::Database> mirror = library.getFilesystemDatabase();
    if (!mirror)
        return -1;
    auto track = std::make_shared<librarian::Track>();
    track->_path.setValue(path);
    track->_filename.setValue(QFileInfo(file).fileName().toStdString());
    track->_title.setValue(QFileInfo(file).completeBaseName().toStdString());
    std::vector<librarian::Database::TrackWithPerformanceData> pairs { { track,
        std::make_shared<librarian::PerformanceData>() } };
    if (mirror->addTracksWithPerformanceData(pairs, librarian::DatabaseInterruptor()) != librarian::Ok)
        return -1;
    return track->getUniversalId();
}

std::unique_ptr<Job> makeTracksImport(ToolContext& context, std::map<QString, QString>& given, const QStringList& files)
{
    const std::shared_ptr<librarian::Librarian>& library = context.librarian;
    QVector<qint64> ids;
    for (const QString& id : given[QStringLiteral("--ids")].split(',', Qt::SkipEmptyParts)) {
        bool ok = false;
        ids.append(id.toLongLong(&ok));
        if (!ok)
            return nullptr;
    }
    const bool toPlaylist = !given.count(QStringLiteral("--crate")) && given.count(QStringLiteral("--playlist"));
    const QString device = given.count(QStringLiteral("--device"))
        ? QFileInfo(given[QStringLiteral("--device")]).absoluteFilePath()
        : QString::fromStdString(library->getDefaultDevice()->getPath());
    // One writer of each library at a time: the tracks go into the
    // libraries of their files' drives or the computer's (their crates
    // too), a playlist into its drive's, all by this run alone, or nothing
    // is written.
    std::vector<std::string> written;
    for (const qint64 id : ids)
        if (const std::shared_ptr<librarian::Track> track = library->getTrackByUniversalId(id))
            written.push_back(track->getAbsoluteFilePath());
    for (const QString& file : files)
        written.push_back(QDir::cleanPath(QFileInfo(file).absoluteFilePath()).toStdString());
    if (toPlaylist)
        written.push_back(device.toStdString());
    if (!holdLibrariesOfPathsForRun(context, written))
        return nullptr;
    for (const QString& file : files) {
        const long long id = universalIdOfFile(*library, file);
        if (id < 0) {
            std::cerr << "no record for " << file.toStdString() << '\n';
            context.refusedWith = 1;
            return nullptr;
        }
        ids.append(id);
    }
    if (ids.isEmpty())
        return nullptr;
    auto job = std::make_unique<ImportTracksJob>(ids, library);
    if (given.count(QStringLiteral("--crate"))) {
        job->setListType(librarian::Crate);
        job->setListPathToAppendTracksTo(listPath(given[QStringLiteral("--crate")]));
    } else if (given.count(QStringLiteral("--playlist"))) {
        job->setListType(librarian::Playlist);
        job->setListPathToAppendTracksTo(listPath(given[QStringLiteral("--playlist")]));
        job->setDevicePathOfList(device);
    }
    return job;
}

std::unique_ptr<Job> makeListImport(ToolContext& context, std::map<QString, QString>& given)
{
    const std::shared_ptr<librarian::Librarian>& library = context.librarian;
    StateMap* const stateMap = context.stateMap;
    const std::optional<librarian::EListType> sourceType
        = given.count(QStringLiteral("--type")) ? listType(given[QStringLiteral("--type")]) : librarian::Playlist;
    const std::optional<librarian::EListType> destinationType = listType(given[QStringLiteral("--as")]);
    if (!sourceType || !destinationType)
        return nullptr;
    std::shared_ptr<librarian::Device> device = library->getDefaultDevice();
    if (given.count(QStringLiteral("--from")))
        device = library->getDeviceByPath(QFileInfo(given[QStringLiteral("--from")]).absoluteFilePath().toStdString());
    const std::shared_ptr<librarian::Database> sourceDatabase
        = device ? device->getDatabase(librarian::NormalDatabase) : nullptr;
    const std::shared_ptr<librarian::Database> destination
        = library->getDefaultDevice()->getDatabase(librarian::NormalDatabase);
    if (!sourceDatabase || !destination) {
        std::cerr << "no library on that drive\n";
        return nullptr;
    }
    // The list is made in the computer's library, its tracks taken from
    // the drive's: both by this run alone.
    if (!holdLibrariesOfPathsForRun(context, { destination->getPathToDatabase(), device->getPath() }))
        return nullptr;
    const auto connection = sourceDatabase->getDatabaseConnectionMetaData();
    auto source = std::make_shared<librarian::List>();
    if (!connection
        || librarian::List::findByPath(*connection, *sourceType, listPath(given[QStringLiteral("--list")]), *source)
            != librarian::Ok) {
        std::cerr << "no such list\n";
        return nullptr;
    }
    source->setDatabase(sourceDatabase);
    // The analysis preferences at their initial states.
    const LibraryPreferences preferences(stateMap);
    return std::make_unique<ImportListAsListJob>(stateMap, preferences, library, destination, source,
        librarian::createListDefaultOrder(), *destinationType, listPath(given[QStringLiteral("--into")]),
        InsertListOptions::Into);
}

} // namespace

std::unique_ptr<Job> makeImportJob(ToolContext& context, const QStringList& arguments)
{
    QStringList rest;
    std::optional<std::map<QString, QString>> given = options(arguments, rest);
    if (!given)
        return nullptr;
    if (!given->count(QStringLiteral("--list")))
        return makeTracksImport(context, *given, rest);
    if (!rest.isEmpty())
        return nullptr;
    return makeListImport(context, *given);
}
