// The library of a file path (opened or created on the file's drive), the
// Serato mirror of a drive, and a file's track by its path in one library,
// in a mirror or anywhere.
#include "librarian/facade/librarian.h"

#include "librarian/database.h"
#include "librarian/facade/device.h"
#include "librarian/tracks/track.h"

namespace librarian
{

namespace fs = std::filesystem;

namespace
{

// Where a path is looked for everywhere: the libraries, then the mirrors.
std::vector<std::shared_ptr<Database>> inLookupOrder(const std::vector<std::shared_ptr<Device>>& devices)
{
    std::vector<std::shared_ptr<Database>> libraries;
    std::vector<std::shared_ptr<Database>> others;
    for (const auto& device : devices)
        for (auto& database : device->getDatabases())
            if (database)
                (database->getDatabaseType() == NormalDatabase ? libraries : others).push_back(std::move(database));
    libraries.insert(libraries.end(), others.begin(), others.end());
    return libraries;
}

} // namespace

std::shared_ptr<Database> Librarian::getOrCreateDatabaseForFilePath(const fs::path& path, int type)
{
    switch (type) {
    case NormalDatabase:
        return getOrCreateDatabaseForDatabaseRootPath(getDriveMountPoint(path));
    case FilesystemDatabase:
        return _filesystemDatabase;
    case ITunesDatabase:
        return _iTunesDatabase;
    case SeratoDatabase:
        return getOrCreateSeratoDatabaseForFilePath(path);
    case TraktorDatabase:
        return _traktorDatabase;
    case RekordBoxDatabase:
        return _rekordBoxDatabase;
    default:
        return {};
    }
}

std::shared_ptr<Database> Librarian::getOrCreateDatabaseForDatabaseRootPath(const fs::path& path)
{
    std::shared_ptr<Device> device;
    fs::path normal;
    {
        std::unique_lock<DeviceMutex> lock(_devicesMutex);
        normal = normalizeDrivePath(path);
        const auto found = _libraryDatabaseMap.find(getDriveMountPoint(normal).string());
        if (found != _libraryDatabaseMap.end() && found->second)
            return found->second;
        device = findOrCreateDeviceForPathWithoutLocking(normal);
    }
    if (!device) {
        log<Warning>() << "Librarian::getOrCreateDatabaseForDatabaseRootPath(const boost::filesystem::path& "
                          "pathOfDatabase) > unable to find device for path: "
                       << normal.string();
        return {};
    }
    // Another thread may have opened the device's library meanwhile.
    if (const auto library = device->getDatabase(NormalDatabase))
        return library;
    return createDatabasesForDevice(device, kLibraryDirectory, true, true, DatabaseInterruptor());
}

std::shared_ptr<Database> Librarian::getSeratoDatabaseForFilePath(const fs::path& path) const
{
    std::shared_lock<DeviceMutex> lock(_devicesMutex);
    const auto found = _seratoMap.find(normalizeDrivePath(getDriveMountPoint(path)).string());
    return found == _seratoMap.end() ? nullptr : found->second;
}

std::shared_ptr<Database> Librarian::getOrCreateSeratoDatabaseForFilePath(const fs::path& path)
{
    return getOrCreateSeratoDatabaseForDatabaseRootPath(normalizeDrivePath(getDriveMountPoint(path)));
}

std::shared_ptr<Database> Librarian::getOrCreateSeratoDatabaseForDatabaseRootPath(const fs::path& root)
{
    const std::string key = root.string();
    {
        std::shared_lock<DeviceMutex> lock(_devicesMutex);
        const auto found = _seratoMap.find(key);
        if (found != _seratoMap.end())
            return found->second;
    }
    const std::shared_ptr<Device> device = findOrCreateDeviceForPath(root, true);
    if (!device)
        return {};
    const std::vector<std::shared_ptr<Database>> databases = device->getDatabases();
    std::unique_lock<DeviceMutex> lock(_devicesMutex);
    std::shared_ptr<Database>& entry = _seratoMap[key];
    for (const auto& database : databases)
        if (database && database->isSeratoDatabase())
            entry = database;
    return entry;
}

std::shared_ptr<Database> Librarian::getDatabaseForUniversalId(long long universalId) const
{
    for (const auto& device : getDevices())
        if (auto database = device->getDatabaseContainingUniversalId(universalId))
            return database;
    return {};
}

std::shared_ptr<Track> Librarian::findTrackByPath(const fs::path& path) const
{
    return findTrackByPathInDatabase(path, getDatabaseForFilePath(path));
}

std::shared_ptr<Track> Librarian::findTrackByPathInDatabase(
    const fs::path& path, const std::shared_ptr<Database>& database) const
{
    return database ? database->findTrackByPath(path.string()) : nullptr;
}

std::shared_ptr<Track> Librarian::findTrackByPathInFilesystemDatabase(const fs::path& path) const
{
    return findTrackByPathInDatabase(path, _filesystemDatabase);
}

std::shared_ptr<Track> Librarian::findTrackByPathInITunesDatabase(const fs::path& path) const
{
    return findTrackByPathInDatabase(path, _iTunesDatabase);
}

std::shared_ptr<Track> Librarian::findTrackByPathInTraktorDatabase(const fs::path& path) const
{
    return findTrackByPathInDatabase(path, _traktorDatabase);
}

std::shared_ptr<Track> Librarian::findTrackByPathInRekordBoxDatabase(const fs::path& path) const
{
    return findTrackByPathInDatabase(path, _rekordBoxDatabase);
}

std::shared_ptr<Track> Librarian::findTrackByPathInSeratoDatabase(const fs::path& path) const
{
    return findTrackByPathInDatabase(path, getSeratoDatabaseForFilePath(path));
}

std::shared_ptr<Track> Librarian::findTrackByPathInAllDatabases(const fs::path& path) const
{
    const std::vector<std::shared_ptr<Database>> libraries = inLookupOrder(getDevices());
    std::shared_ptr<Track> last;
    for (const auto& database : libraries) {
        last = database->findTrackByPath(path.string());
        if (last && !last->_isExternalTrack.getValue())
            return last;
    }
    return last;
}

std::vector<std::shared_ptr<Track>> Librarian::findTracksByPathsInAllDatabases(
    const std::vector<std::string>& paths) const
{
    const std::vector<std::shared_ptr<Database>> libraries = inLookupOrder(getDevices());
    // As each path alone: the first library's own track, else what the
    // last library asked gave.
    std::vector<std::shared_ptr<Track>> last(paths.size());
    std::vector<bool> settled(paths.size(), false);
    for (const auto& database : libraries) {
        std::vector<std::string> asked;
        std::vector<std::size_t> at;
        for (std::size_t i = 0; i < paths.size(); ++i)
            if (!settled[i]) {
                asked.push_back(paths[i]);
                at.push_back(i);
            }
        if (asked.empty())
            break;
        std::vector<std::shared_ptr<Track>> found = database->findTracksByPaths(asked);
        for (std::size_t k = 0; k < at.size(); ++k) {
            last[at[k]] = std::move(found[k]);
            if (last[at[k]] && !last[at[k]]->_isExternalTrack.getValue())
                settled[at[k]] = true;
        }
    }
    return last;
}

long long Librarian::findUniversalTrackIdByTrackPath(const fs::path& path) const
{
    const std::shared_ptr<Track> track = findTrackByPath(path);
    return track ? track->getUniversalId() : kInvalidTrackId;
}

} // namespace librarian
