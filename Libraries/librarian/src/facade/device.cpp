#include "librarian/facade/device.h"

#include "librarian/database.h"
#include "librarian/facade/librarian.h"
#include "librarian/migration/databasemigration.h"
#include "librarian/migration/librarymigration.h"
#include "librarian/tracks/track.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

#include <sys/stat.h>

namespace librarian
{

namespace fs = std::filesystem;

namespace
{

// Whether `path`, with every link in it followed, lies below `root`.
bool resolvesBelow(const fs::path& path, const fs::path& root)
{
    std::error_code error;
    const fs::path resolved = fs::weakly_canonical(path, error);
    if (error)
        return false;
    const fs::path relative = resolved.lexically_relative(root);
    return !relative.empty() && *relative.begin() != "..";
}

struct FileIdentity {
    dev_t device;
    ino_t inode;
    bool operator==(const FileIdentity& other) const { return device == other.device && inode == other.inode; }
};

std::optional<FileIdentity> identityOf(const std::string& path)
{
    struct stat status {
    };
    if (::stat(path.c_str(), &status) != 0)
        return std::nullopt;
    return FileIdentity { status.st_dev, status.st_ino };
}

// Why the files of the library of `type` in `folder` on the drive at `root`
// are not the drive's own (empty when they are): the folder and its files
// lie on the drive with every link followed, the files are regular files,
// and none of them is a file that a library in `known` uses already.
// Why a drive's library may not be used: a file of it that fails its
// integrity check (a damaged page the open did not read would otherwise
// show as a library without its tracks); empty when both pass.
std::string damageOf(const Database& database)
{
    for (const int schemaType : { MetaDataSchema, PerformanceDataSchema }) {
        const auto connection = database.getDatabaseConnection(schemaType);
        if (!connection)
            return "its files could not be read";
        if (connection->checkIntegrity() != Ok)
            return "its file " + connection->getPathToDatabase() + " failed its integrity check";
    }
    return {};
}

std::string foreignFilesRefusal(const std::string& root, const std::string& folder, EDatabaseType type,
    const std::vector<std::shared_ptr<Database>>& known)
{
    std::error_code error;
    const fs::path drive = fs::weakly_canonical(root, error);
    if (error)
        return {};
    if (fs::exists(fs::symlink_status(folder, error)) && !resolvesBelow(folder, drive))
        return "the library folder " + folder + " leads out of the drive " + root;
    std::vector<FileIdentity> seen;
    for (const std::shared_ptr<Database>& database : known)
        for (const EDatabaseSchemaType schema : { MetaDataSchema, PerformanceDataSchema })
            if (database)
                if (const std::optional<FileIdentity> identity = identityOf(database->getPathOfFile(schema)))
                    seen.push_back(*identity);
    for (const std::string* name : { &Database::metaDataFileName(type), &Database::performanceDataFileName(type) }) {
        const std::string file = (fs::path(folder) / *name).string();
        const fs::file_status link = fs::symlink_status(file, error);
        if (!fs::exists(link))
            continue;
        if (!resolvesBelow(file, drive))
            return "the library file " + file + " leads out of the drive " + root;
        if (!fs::is_regular_file(fs::status(file, error)))
            return "the library file " + file + " is not a regular file";
        const std::optional<FileIdentity> identity = identityOf(file);
        if (!identity)
            continue;
        if (std::find(seen.begin(), seen.end(), *identity) != seen.end())
            return "the library file " + file + " is a file already in use by a library";
        seen.push_back(*identity);
    }
    return {};
}

} // namespace

// Names the folder being opened (isOpening) for as long as it lives.
class Device::OpeningMark
{
public:
    OpeningMark(Device& device, const std::string& folder)
        : _device(device)
    {
        const std::lock_guard<std::mutex> lock(_device._openingFolderMutex);
        _device._openingFolder = folder;
    }
    ~OpeningMark()
    {
        const std::lock_guard<std::mutex> lock(_device._openingFolderMutex);
        _device._openingFolder.clear();
    }
    OpeningMark(const OpeningMark&) = delete;
    OpeningMark& operator=(const OpeningMark&) = delete;

private:
    Device& _device;
};

Device::Device(
    const LogCallback& logCallback, const std::string& path, bool isMain, const std::shared_ptr<Librarian>& librarian)
    : LoggingObject(logCallback, "device.")
    , _path(path)
    , _isMain(isMain)
    , _librarian(librarian)
{
}

Device::Device(std::string path, bool isMain)
    : LoggingObject(LogCallback(), "device.")
    , _path(std::move(path))
    , _isMain(isMain)
{
}

bool Device::operator==(const Device& other) const
{
    if (this == &other)
        return true;
    if (_path != other._path || _isMain != other._isMain)
        return false;
    return getDatabases() == other.getDatabases();
}

std::string Device::folderOf(const std::string& location) const
{
    std::string relative = location;
    if (relative.size() >= 2 && relative[0] == '.' && relative[1] == '/')
        relative.erase(0, 1);
    std::string joined = _path;
    if (!relative.empty())
        joined += (relative.front() == '/' ? "" : "/") + relative;
    if (Librarian::isNetworkPath(_path))
        return Librarian::confineToNetworkShare(joined);
    joined = fs::path(joined).lexically_normal().string();
    if (joined.size() > 1 && joined.back() == '/')
        joined.pop_back();
    return joined;
}

bool Device::leadsOffTheDrive(const std::string& folder) const
{
    std::error_code error;
    const fs::path drive = fs::weakly_canonical(_path, error);
    return !error && fs::exists(fs::symlink_status(folder, error)) && !resolvesBelow(folder, drive);
}

std::shared_ptr<Database> Device::addDatabaseLocationRelative(
    const std::string& location, bool migrate, bool create, EDatabaseType type, DatabaseInterruptor interruptor)
{
    return addDatabaseLocationAbsolute(folderOf(location), migrate, create, type, interruptor);
}

std::shared_ptr<Database> Device::addDatabaseLocationAbsolute(
    const std::string& path, bool migrate, bool create, EDatabaseType type, DatabaseInterruptor interruptor)
{
    {
        std::shared_lock<std::shared_mutex> lock(_lock);
        if (auto known = findDatabaseByPathAndType(path, type))
            return known;
    }
    const std::shared_ptr<Librarian> librarian = _librarian.lock();
    if (!librarian)
        return {};
    // A drive's library files are its own: written through a link they
    // would change files elsewhere, or another library's.
    if (!_isMain && !Librarian::isNetworkPath(_path)) {
        const std::string refusal = foreignFilesRefusal(_path, path, type, librarian->getAllDatabases());
        if (!refusal.empty()) {
            const std::string message = "the library on " + _path + " is refused: " + refusal;
            LIBRARIAN_LOG(Critical) << message;
            std::lock_guard<std::mutex> unusable(_unusableMutex);
            _unusableMessage = message;
            return {};
        }
    }
    // One opening at a time; the device's libraries stay readable meanwhile
    // (a drive pulled out while its library is migrated is removed at once).
    // Taken before the Librarian's device lock and the device's own.
    const std::lock_guard<std::mutex> opening(_openingMutex);
    {
        std::shared_lock<std::shared_mutex> lock(_lock);
        if (auto known = findDatabaseByPathAndType(path, type))
            return known;
    }
    // Made before the library, so it outlives a library that fails here.
    const OpeningMark mark(*this, path);
    // Only the computer's own libraries are the program's.
    const std::optional<ForeignFileBounds> bounds
        = _isMain ? std::nullopt : std::optional<ForeignFileBounds>(librarian->getForeignFileBounds());
    const std::shared_ptr<Database> database
        = Database::create(_logCallback, path, librarian->getNetworkFileSystem(), create, 1, type, librarian, bounds);
    if (!database)
        return {};
    database->setDevice(_path, _isMain);
    if (!database->areDatabasesAvailable()) {
        const std::string damaged = database->takeDamagedMessage();
        if (database->takeFoundInUse()) {
            std::lock_guard<std::mutex> inUse(_unusableMutex);
            _unusableMessage = database->inUseMessage();
        } else if (!damaged.empty()) {
            std::lock_guard<std::mutex> unusable(_unusableMutex);
            _unusableMessage = damaged;
        }
        return {};
    }
    // Checked once, as it is opened: nothing of a damaged library is used or written.
    if (!_isMain && !Librarian::isNetworkPath(_path) && type == NormalDatabase
        && librarian->driveLibrariesCheckedOnOpen())
        if (const std::string damage = damageOf(*database); !damage.empty()) {
            const std::string message = "the library on " + _path + " is damaged: " + damage;
            LIBRARIAN_LOG(Critical) << message;
            std::lock_guard<std::mutex> unusable(_unusableMutex);
            _unusableMessage = message;
            return {};
        }
    if (migrate) {
        const auto manager = database->getDatabaseMigrationManager();
        if (!manager)
            return {};
        for (const auto& migration : librarian->getMigrations())
            manager->addDatabaseMigration(migration);
        LibraryMigration migration(database, manager);
        // Run even for a pair at the highest version: backups left by an
        // interrupted run put it back first.
        const EErrorCode result = migration.run(interruptor);
        if (result != Ok) {
            LIBRARIAN_LOG(Warning) << "Incompatible database version. Failed to migrate database: "
                                   << static_cast<int>(result);
            if (!manager->isDatabaseCompatible(interruptor))
                return {};
        }
        if (!manager->isDatabaseUpToDate(interruptor)) {
            LIBRARIAN_LOG(Warning) << "The library in " << path << " is not at the current schema version ("
                                   << manager->highestVersion() << "); it is used read only";
            database->setNotMigrated(true);
        }
    }
    {
        // Its write below reads the device's libraries again.
        std::unique_lock<std::shared_mutex> lock(_lock);
        _databases.push_back(database);
    }
    // The computer's library, opened to be written to. A drive's is given
    // its rows by its writer, the packing: damage met in reading a drive's
    // files drops the drive, which cannot happen inside its opening.
    if (migrate && _isMain && !database->isNotMigrated()) {
        const EErrorCode result = database->reconcilePerformanceData();
        if (result != Ok)
            LIBRARIAN_LOG(Warning) << "The analysis records of the library in " << path
                                   << " could not be matched to its tracks (error " << result
                                   << "): they are when it is opened again";
    }
    return database;
}

bool Device::isOpening(const std::string& folder) const
{
    const std::lock_guard<std::mutex> lock(_openingFolderMutex);
    return !_openingFolder.empty() && _openingFolder == folder;
}

std::string Device::takeUnusableMessage()
{
    std::lock_guard<std::mutex> lock(_unusableMutex);
    return std::exchange(_unusableMessage, std::string());
}

std::string Device::unusableMessage() const
{
    std::lock_guard<std::mutex> lock(_unusableMutex);
    return _unusableMessage;
}

void Device::noteUnusable(std::string message)
{
    std::lock_guard<std::mutex> lock(_unusableMutex);
    _unusableMessage = std::move(message);
}

void Device::addDatabase(const std::shared_ptr<Database>& database)
{
    std::unique_lock<std::shared_mutex> lock(_lock);
    _databases.push_back(database);
}

std::shared_ptr<Database> Device::findDatabaseByPathAndType(const std::string& path, EDatabaseType type) const
{
    for (const auto& database : _databases)
        if (database && database->getDatabaseType() == type && database->getPathToDatabase() == path)
            return database;
    return {};
}

std::vector<std::shared_ptr<Database>> Device::getDatabases() const
{
    std::shared_lock<std::shared_mutex> lock(_lock);
    return _databases;
}

std::vector<std::weak_ptr<Database>> Device::getDatabasesForLocalUse() const
{
    std::shared_lock<std::shared_mutex> lock(_lock);
    return std::vector<std::weak_ptr<Database>>(_databases.begin(), _databases.end());
}

std::size_t Device::getNumberOfDatabases() const
{
    std::shared_lock<std::shared_mutex> lock(_lock);
    return _databases.size();
}

std::shared_ptr<Database> Device::getDatabase(int types) const
{
    std::shared_lock<std::shared_mutex> lock(_lock);
    for (const auto& database : _databases)
        if (database && database->isOfDatabaseType(types))
            return database;
    return {};
}

std::shared_ptr<Database> Device::getDatabaseContainingUniversalId(long long universalId) const
{
    std::shared_lock<std::shared_mutex> lock(_lock);
    for (const auto& database : _databases)
        if (database && database->containsUniversalId(universalId))
            return database;
    return {};
}

bool Device::holdsDatabase(const Database& database) const
{
    std::shared_lock<std::shared_mutex> lock(_lock);
    for (const auto& held : _databases)
        if (held.get() == &database)
            return true;
    return false;
}

std::vector<std::shared_ptr<DatabaseConnectionInterface>> Device::getDatabaseConnectionMetaDataOfAllDatabases() const
{
    return getDatabaseConnectionMetaDataOfAllDatabases(AllDatabaseTypes);
}

std::vector<std::shared_ptr<DatabaseConnectionInterface>> Device::getDatabaseConnectionMetaDataOfAllDatabases(
    int types) const
{
    std::vector<std::shared_ptr<DatabaseConnectionInterface>> connections;
    for (const auto& database : getDatabases())
        if (database && database->isOfDatabaseType(types))
            if (auto connection = database->getDatabaseConnectionMetaData())
                connections.push_back(std::move(connection));
    return connections;
}

namespace
{
bool closeAll(const std::vector<std::shared_ptr<Database>>& databases)
{
    bool closed = true;
    for (const auto& database : databases)
        if (database && !database->closeAllDatabaseConnections())
            closed = false;
    return closed;
}
} // namespace

bool Device::closeAllDatabases()
{
    return closeAll(getDatabases());
}

bool Device::closeAllDtabasesWithoutLocking()
{
    return closeAll(_databases);
}

bool Device::interruptAllDatabases()
{
    bool interrupted = true;
    for (const auto& database : getDatabases())
        if (database && !database->interruptAllDatabaseConnections())
            interrupted = false;
    return interrupted;
}

std::shared_ptr<Track> Device::getTrackByUniversalId(long long universalId) const
{
    for (const auto& held : getDatabasesForLocalUse())
        if (const auto database = held.lock())
            if (auto track = database->getTrackByUniversalId(universalId))
                return track;
    return {};
}

bool Device::wasTrackFileCopiedForTrackByUniversalId(long long universalId) const
{
    for (const auto& database : getDatabases())
        if (database && database->wasTrackFileCopiedForTrackByUniversalId(universalId))
            return true;
    return false;
}

bool Device::isValid() const
{
    if (_isMain)
        return true;
    if (!_librarian.lock())
        return false;
    if (Librarian::isNetworkPath(_path))
        return true;
    std::error_code error;
    const fs::file_status status = fs::symlink_status(_path, error);
    if (status.type() == fs::file_type::not_found)
        return false;
    if (error) {
        LIBRARIAN_LOG(Warning) << "error while checking device: " << error.message();
        return false;
    }
    return true;
}

} // namespace librarian
