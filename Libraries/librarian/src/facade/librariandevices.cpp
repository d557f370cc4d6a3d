// The Librarian's devices: drive mount points and normalised drive paths,
// adding the computer's library with its mirrors, drives and devices made on
// demand, the libraries of a device, and removing devices.
#include "librarian/facade/librarian.h"

#include "librarian/database.h"
#include "librarian/facade/device.h"
#include "librarian/librarywriterlock.h"
#include "librarian/multipledatabaseconnection.h"
#include "librarian/tracks/tracksearchindexholder.h"
#include "mounttable.h"
#include "universalidroutes.h"

#include "ulvo/pathutils.h"

#include <QStringList>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <chrono>
#include <system_error>

#include <sys/statvfs.h>

namespace librarian
{

namespace fs = std::filesystem;

namespace
{
// The elements of a path without "." and the empty element a trailing
// separator gives.
std::vector<std::string> elementsOf(const fs::path& path)
{
    std::vector<std::string> elements;
    for (const fs::path& element : path) {
        const std::string text = element.string();
        if (!text.empty() && text != ".")
            elements.push_back(text);
    }
    return elements;
}

// The host and share elements of a "net://" path (host first), and the
// elements below the share.
void splitNetworkPath(const std::string& path, std::vector<std::string>& root, std::vector<std::string>& rest)
{
    std::size_t position = Librarian::kNetworkProtocol.size();
    while (position <= path.size()) {
        std::size_t slash = path.find('/', position);
        if (slash == std::string::npos)
            slash = path.size();
        const std::string element = path.substr(position, slash - position);
        position = slash + 1;
        if (element.empty() || element == ".")
            continue;
        if (root.size() < 2 && element != "..")
            root.push_back(element);
        else if (root.size() < 2)
            continue; // ".." cannot leave the host
        else
            rest.push_back(element);
    }
}
// The writer lock of the computer's library while its files are made, and
// the marker ".creating" beside them for as long: taken when one of the
// files is missing or empty or the marker is there (another program is
// making them, or one was killed doing so), within the lock's bounded wait;
// none when every file is there, or (logged) when the wait ran out: the
// opening goes on as before. The marker goes once the library opened.
class CreationLock
{
public:
    static constexpr const char* kMarker = ".creating";

    CreationLock(const fs::path& folder, const Librarian& librarian)
    {
        if (folder.empty() || !needed(folder))
            return;
        std::error_code error;
        fs::create_directories(folder, error);
        std::string why;
        m_lock = LibraryWriterLock::take(folder.string(), why);
        if (!m_lock) {
            if (const LoggingObject::LogCallback log = librarian.getLogCallback())
                log(LoggingObject::Warning, librarian.getLoggerName(),
                    "The library is made without its writer lock: " + why);
            return;
        }
        m_marker = folder / kMarker;
        std::ofstream(m_marker).flush();
    }
    ~CreationLock()
    {
        if (m_opened && !m_marker.empty()) {
            std::error_code error;
            fs::remove(m_marker, error);
        }
    }
    CreationLock(const CreationLock&) = delete;
    CreationLock& operator=(const CreationLock&) = delete;

    void opened() { m_opened = true; }

private:
    // The files first, then the marker: every file made and no marker means
    // the maker had finished.
    static bool needed(const fs::path& folder)
    {
        const std::string* const names[] = { &Database::kDatabaseNameMetaData, &Database::kDatabaseNamePerformanceData,
            &Database::kDatabaseNameFilesystemMetaData, &Database::kDatabaseNameFilesystemPerformanceData,
            &Database::kDatabaseNameITunesMetaData, &Database::kDatabaseNameITunesPerformanceData,
            &Database::kDatabaseNameTraktorMetaData, &Database::kDatabaseNameTraktorPerformanceData,
            &Database::kDatabaseNameRekordBoxMetaData, &Database::kDatabaseNameRekordBoxPerformanceData };
        const bool whole = std::all_of(std::begin(names), std::end(names), [&folder](const std::string* name) {
            std::error_code error;
            const std::uintmax_t size = fs::file_size(folder / *name, error);
            return !error && size > 0;
        });
        std::error_code error;
        return !whole || fs::exists(folder / kMarker, error);
    }

    std::unique_ptr<LibraryWriterLock> m_lock; // released last
    fs::path m_marker;
    bool m_opened = false;
};

// The writer lock of a drive's library while the librarian opens it: making
// its files, migrating them and writing the played indicator are one
// writer's at a time beside packing, drops and imports, within the lock's
// bounded wait. None is taken where nothing can be written: no library
// folder and none to be made, or a folder that leads off the drive (the
// opening refuses it). The folder is made first when a library may be.
class DriveOpeningLock
{
public:
    // No lock without a device (the library is open already, or is not a drive's).
    DriveOpeningLock(const Device* device, const std::string& location, bool create)
    {
        if (!device)
            return;
        const std::string folder = device->folderOf(location);
        std::error_code error;
        if (!fs::exists(fs::symlink_status(folder, error))) {
            if (!create || !fs::create_directory(folder, error))
                return;
        } else if (device->leadsOffTheDrive(folder) || !fs::is_directory(folder, error)) {
            return;
        }
        m_lock = LibraryWriterLock::take(folder, m_failure);
    }
    DriveOpeningLock(const DriveOpeningLock&) = delete;
    DriveOpeningLock& operator=(const DriveOpeningLock&) = delete;

    // Why the lock could not be taken; empty when it was, or none was needed.
    const std::string& failure() const { return m_failure; }

private:
    std::unique_ptr<LibraryWriterLock> m_lock;
    std::string m_failure;
};

// Whether the file system of `path` is mounted read-only.
bool mountedReadOnly(const std::string& path)
{
    struct statvfs facts {
    };
    return ::statvfs(path.c_str(), &facts) == 0 && (facts.f_flag & ST_RDONLY) != 0;
}

} // namespace

std::string Librarian::getNetworkDeviceRootPath(const std::string& path) const
{
    if (!isNetworkPath(path))
        return path;
    std::vector<std::string> root;
    std::vector<std::string> rest;
    splitNetworkPath(path, root, rest);
    std::string result = kNetworkProtocol;
    for (std::size_t i = 0; i < root.size(); ++i)
        result += (i ? "/" : "") + root[i];
    return result;
}

std::string Librarian::confineToNetworkShare(const std::string& path)
{
    if (!isNetworkPath(path) || path.find("..") == std::string::npos)
        return path;
    std::vector<std::string> root;
    std::vector<std::string> rest;
    splitNetworkPath(path, root, rest);
    std::vector<std::string> below;
    for (const std::string& element : rest) {
        if (element != "..")
            below.push_back(element);
        else if (!below.empty())
            below.pop_back();
    }
    std::string result = kNetworkProtocol;
    for (std::size_t i = 0; i < root.size(); ++i)
        result += (i ? "/" : "") + root[i];
    for (const std::string& element : below)
        result += "/" + element;
    return result;
}

fs::path Librarian::getDriveMountPoint(const fs::path& path) const
{
    const std::string text = path.string();
    if (isNetworkPath(text))
        return getNetworkDeviceRootPath(text);
    if (text.empty())
        return {};
    if (!path.has_root_directory())
        return text.size() > 1 && text[1] == ':' ? fs::path("/") : fs::path();
    const std::vector<std::string> elements = elementsOf(path);
    for (const QString& deviceRoot : ulvoUtils::path::getDeviceRoots()) {
        const std::vector<std::string> rootElements = elementsOf(fs::path(deviceRoot.toStdString()));
        if (elements.size() <= rootElements.size()
            || !std::equal(rootElements.begin(), rootElements.end(), elements.begin()))
            continue;
        const std::string& drive = elements[rootElements.size()];
        if (drive == "..")
            return "/";
        const fs::path mountPoint = fs::path(deviceRoot.toStdString()) / drive;
        std::error_code error;
        if (fs::is_regular_file(mountPoint, error) || fs::equivalent(mountPoint, "/", error))
            return "/";
        return mountPoint;
    }
    return "/";
}

fs::path Librarian::normalizeDrivePath(const fs::path& path) const
{
    const std::string text = path.string();
    if (isNetworkPath(text))
        return getNetworkDeviceRootPath(text);
    fs::path result = getDriveMountPoint(path);
    const std::vector<std::string> elements = elementsOf(path);
    const std::size_t skipped = elementsOf(result).size();
    for (std::size_t i = std::min(skipped, elements.size()); i < elements.size(); ++i)
        result /= elements[i];
    return result;
}

std::string Librarian::normalizeDrivePath(const std::string& path) const
{
    return normalizeDrivePath(fs::path(path)).string();
}

std::shared_ptr<Device> Librarian::addDevice(const std::string& path, bool isMain, DeviceMutex& lock)
{
    std::shared_ptr<Device> device;
    {
        std::unique_lock<DeviceMutex> guard(lock);
        const std::string normal = normalizeDrivePath(path);
        if (!isNetworkPath(normal) && !mounts::isOnLocalFileSystem(normal))
            return {};
        const std::string key = normalizeDrivePath(getDriveMountPoint(normal)).string();
        if (_deviceMap.count(key) || _deviceMap.count(normal))
            return {};
        device = std::make_shared<Device>(getLogCallback(), normal, isMain, shared_from_this());
        _devices.push_back(device);
        _deviceMap[normal] = device;
    }
    notifyDeviceChangeObserversDeviceAdded(device);
    return device;
}

std::shared_ptr<Device> Librarian::addMainDevice(const std::string& path)
{
    return addDevice(path, true, _devicesMutex);
}

std::shared_ptr<Device> Librarian::addDevice(const std::string& path)
{
    return addDevice(path, false, _devicesMutex);
}

void Librarian::addDevice(const std::shared_ptr<Device>& device)
{
    if (!device)
        return;
    const std::vector<std::shared_ptr<Database>> databases = device->getDatabases();
    std::vector<std::pair<std::string, std::shared_ptr<Database>>> uuids;
    for (const auto& database : databases) {
        database->setRecordContext(shared_from_this());
        if (const auto connection = database->getDatabaseConnectionMetaData())
            uuids.emplace_back(connection->getUuid(), database);
    }
    for (const auto& database : databases)
        _routes->enroll(database, true);
    std::unique_lock<DeviceMutex> lock(_devicesMutex);
    _devices.push_back(device);
    _deviceMap.emplace(normalizeDrivePath(device->getPath()), device);
    for (const auto& database : databases)
        if (database->isNormalDatabase())
            _libraryDatabaseMap.emplace(normalizeDrivePath(device->getPath()), database);
    for (auto& [uuid, database] : uuids)
        _databaseUuidMap.emplace(uuid, database);
}

bool Librarian::addDefaultDevice(const std::string& libraryFolder)
{
    const fs::path folder(libraryFolder);
    // Every write into the computer's library is one program's at a time,
    // as the tools' runs are: each write transaction holds its writer lock.
    if (!folder.empty())
        static_cast<void>(_networkFileSystem->guardWritesOfLibrary(folder.string())); // for the program's life
    // Making the library's files is one program's at a time: two that make
    // them at once would each read the other's half-made files.
    CreationLock creating(folder, *this);
    const fs::path mountPoint = folder.empty() ? fs::path() : getDriveMountPoint(folder);
    const fs::path relative = folder.empty() ? fs::path() : folder.lexically_relative(mountPoint);
    const std::shared_ptr<Device> device = addDevice(mountPoint.string(), true, _devicesMutex);
    if (!createDatabasesForDevice(device, relative.string(), true, true, DatabaseInterruptor()))
        return false;

    const auto open = [&](EDatabaseType type) {
        auto database = device->addDatabaseLocationRelative(relative.string(), true, true, type, DatabaseInterruptor());
        _routes->enroll(database, true);
        return database;
    };
    const auto enterUuid = [this](const std::shared_ptr<Database>& database) {
        if (const auto connection = database->getDatabaseConnectionMetaData()) {
            const std::string uuid = connection->getUuid();
            std::unique_lock<DeviceMutex> lock(_devicesMutex);
            _databaseUuidMap[uuid] = database;
        }
    };
    // Set before other threads use the Librarian, read without a lock after.
    _filesystemDatabase = open(FilesystemDatabase);
    bool result = true;
    if (_filesystemDatabase) {
        result = appendDatabaseToMultiConnection(_filesystemDatabase);
        enterUuid(_filesystemDatabase);
        static_cast<void>(cleanupFilesystemDatabase()); // a failure is logged there
    }
    _iTunesDatabase = open(ITunesDatabase);
    if (_iTunesDatabase) {
        result = appendDatabaseToMultiConnection(_iTunesDatabase) && result;
        enterUuid(_iTunesDatabase);
    }
    _traktorDatabase = open(TraktorDatabase);
    if (_traktorDatabase) {
        result = appendDatabaseToMultiConnection(_traktorDatabase) && result;
        enterUuid(_traktorDatabase);
    }
    _rekordBoxDatabase = open(RekordBoxDatabase);
    if (_rekordBoxDatabase) {
        if (!_rekordBoxDatabase->getDatabaseConnectionMetaData())
            result = false;
        else
            result = appendDatabaseToMultiConnection(_rekordBoxDatabase) && result;
        if (result)
            enterUuid(_rekordBoxDatabase);
    }
    std::atomic_store(&_defaultDevice, device);
    if (result)
        creating.opened();
    return result;
}

std::shared_ptr<Device> Librarian::getDefaultDevice() const
{
    return std::atomic_load(&_defaultDevice);
}

std::shared_ptr<Database> Librarian::createDatabasesForDevice(const std::shared_ptr<Device>& device,
    const std::string& folder, bool migrate, bool create, DatabaseInterruptor interruptor)
{
    if (!device)
        return {};
    const auto start = std::chrono::steady_clock::now();
    notifyDeviceChangeObserversAboutToMigrate(device);
    std::shared_ptr<Database> library;
    {
        // A drive's library not yet open is opened under the drive's writer
        // lock, its Serato mirror and played indicator with it.
        const bool drive = !device->isMain() && !isNetworkPath(device->getPath());
        const bool opening = drive && !device->getDatabase(NormalDatabase);
        const DriveOpeningLock writer(opening ? device.get() : nullptr, folder, create);
        if (!writer.failure().empty()) {
            // A drive mounted read-only (a locked card) is not busy: its lock file cannot be made.
            const std::string message = "the library on " + device->getPath()
                + (mountedReadOnly(device->getPath()) ? " cannot be opened: the drive is read-only"
                                                      : " is busy: " + writer.failure());
            log<Warning>() << message;
            device->noteUnusable(message);
        } else if (opening && !isAttached(device)) {
            // The drive went while its opening waited for the lock: its
            // library is left as it was, for the next plugging to open.
            log<Info>() << "the drive " << device->getPath() << " went before its library was opened";
        } else {
            // From its opening on, while the drive is attached, each write
            // into its library is one program's at a time, as the tools' runs.
            const bool guarded = opening && guardWritesOfDriveLibrary(*device, folder);
            library = openLibraryOfDevice(device, folder, migrate, create, interruptor, !drive || opening);
            if (!library && guarded)
                stopGuardingWritesOfDriveLibrary(device->getPath());
            // A drive that went while its library was opened (migrated)
            // keeps the finished library on it but nothing of it counted
            // here; the removal may have run before the library was entered.
            if (library && opening && forgetUnlessAttached(device)) {
                log<Info>() << "the drive " << device->getPath() << " went while its library was opened";
                library.reset();
            }
        }
    }
    notifyDeviceChangeObserversDeviceMigrated(device, library != nullptr);
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    log<Info>() << "Took " << seconds.count() << " seconds to create the database for " << device->getPath()
                << std::endl;
    return library;
}

bool Librarian::isAttached(const std::shared_ptr<Device>& device) const
{
    std::shared_lock<DeviceMutex> lock(_devicesMutex);
    return std::find(_devices.begin(), _devices.end(), device) != _devices.end();
}

bool Librarian::forgetUnlessAttached(const std::shared_ptr<Device>& device)
{
    std::unique_lock<DeviceMutex> lock(_devicesMutex);
    if (std::find(_devices.begin(), _devices.end(), device) != _devices.end())
        return false;
    removeDeviceFromAdditionalInternalTracking(*device);
    return true;
}

std::shared_ptr<Database> Librarian::openLibraryOfDevice(const std::shared_ptr<Device>& device,
    const std::string& folder, bool migrate, bool create, DatabaseInterruptor interruptor, bool markPlayed)
{
    const std::shared_ptr<Database> library
        = device->addDatabaseLocationRelative(folder, migrate, create, NormalDatabase, interruptor);
    if (library) {
        _routes->enroll(library, true);
        const std::string key = normalizeDrivePath(device->getPath());
        const auto metaData = library->getDatabaseConnectionMetaData();
        const auto performanceData = library->getDatabaseConnectionPerformanceData();
        {
            std::unique_lock<DeviceMutex> lock(_devicesMutex);
            _libraryDatabaseMap[key] = library;
            if (metaData)
                _databaseUuidMap[metaData->getUuid()] = library;
            if (performanceData)
                _databaseUuidMap[performanceData->getUuid()] = library;
        }
        if (metaData && !appendDatabaseToMultiConnection(library))
            log<Warning>() << "Failed to add database connection to multi-connection";

        if (const auto serato
            = device->addDatabaseLocationRelative(folder, migrate, create, SeratoDatabase, interruptor)) {
            _routes->enroll(serato, true);
            const auto seratoMetaData = serato->getDatabaseConnectionMetaData();
            const auto seratoPerformanceData = serato->getDatabaseConnectionPerformanceData();
            {
                std::unique_lock<DeviceMutex> lock(_devicesMutex);
                _seratoMap[device->getPath()] = serato;
                if (seratoMetaData)
                    _databaseUuidMap[seratoMetaData->getUuid()] = serato;
                if (seratoPerformanceData)
                    _databaseUuidMap[seratoPerformanceData->getUuid()] = serato;
            }
            if (!appendDatabaseToMultiConnection(serato))
                log<Warning>() << "Failed to add Serato database connection to multi-connection";
        }
        if (markPlayed && device->getPath().find(kNetworkProtocolRoot) == std::string::npos)
            library->setCurrentPlayedIndicator(_playedIndicator);
    }
    return library;
}

bool Librarian::guardWritesOfDriveLibrary(const Device& device, const std::string& folder)
{
    const std::string library = device.folderOf(folder);
    std::error_code error;
    if (!fs::is_directory(library, error) || device.leadsOffTheDrive(library))
        return false;
    const std::lock_guard<std::mutex> lock(_guardedDrivesMutex);
    if (_guardedDriveLibraries.count(device.getPath()))
        return false;
    _guardedDriveLibraries[device.getPath()] = _networkFileSystem->guardWritesOfLibrary(library, device.getPath());
    return true;
}

void Librarian::stopGuardingWritesOfDriveLibrary(const std::string& devicePath)
{
    const std::lock_guard<std::mutex> lock(_guardedDrivesMutex);
    const auto found = _guardedDriveLibraries.find(devicePath);
    if (found == _guardedDriveLibraries.end())
        return;
    _networkFileSystem->stopGuardingWritesOfLibrary(found->second);
    _guardedDriveLibraries.erase(found);
}

bool Librarian::appendDatabaseToMultiConnection(const std::shared_ptr<Database>& database)
{
    if (!database)
        return false;
    const EErrorCode result = _pool->attachDatabase(database);
    if (result == Ok)
        return true;
    log<Warning>() << "Failed to attach database to multi-connection (error code: " << static_cast<int>(result) << ").";
    return false;
}

std::shared_ptr<Device> Librarian::findOrCreateDeviceForPathWithoutLocking(const fs::path& path)
{
    if (auto device = findDeviceForPath(path))
        return device;
    DeviceMutex privateLock;
    return addDevice(getDriveMountPoint(path).string(), false, privateLock);
}

std::shared_ptr<Device> Librarian::findOrCreateDeviceForPath(const fs::path& path, bool create)
{
    std::shared_ptr<Device> device;
    {
        std::unique_lock<DeviceMutex> lock(_devicesMutex);
        device = findOrCreateDeviceForPathWithoutLocking(path);
    }
    createDatabasesIfNotSet(device, create);
    return device;
}

void Librarian::createDatabasesIfNotSet(const std::shared_ptr<Device>& device, bool create)
{
    if (!device || device->getNumberOfDatabases() != 0)
        return;
    if (!createDatabasesForDevice(device, kLibraryDirectory, true, create, DatabaseInterruptor()))
        log<Warning>() << "Failed to create database for: " << device->getPath();
}

std::shared_ptr<Device> Librarian::findDeviceInMapOfDeviceRootPaths(const fs::path& path) const
{
    const auto found = _deviceMap.find(path.string());
    return found == _deviceMap.end() ? nullptr : found->second;
}

std::shared_ptr<Device> Librarian::findDeviceForPath(const fs::path& path) const
{
    return findDeviceInMapOfDeviceRootPaths(normalizeDrivePath(getDriveMountPoint(path)));
}

std::shared_ptr<Device> Librarian::getDeviceByPath(const std::string& path) const
{
    std::shared_lock<DeviceMutex> lock(_devicesMutex);
    return findDeviceForPath(path);
}

std::shared_ptr<Database> Librarian::getDatabaseForFilePath(const fs::path& path) const
{
    std::shared_lock<DeviceMutex> lock(_devicesMutex);
    const auto found = _libraryDatabaseMap.find(getDriveMountPoint(path).string());
    return found == _libraryDatabaseMap.end() ? nullptr : found->second;
}

std::shared_ptr<Database> Librarian::getLibraryOfDrive(const std::string& devicePath) const
{
    const std::string key = normalizeDrivePath(devicePath);
    std::shared_lock<DeviceMutex> lock(_devicesMutex);
    const auto found = _libraryDatabaseMap.find(key);
    return found == _libraryDatabaseMap.end() ? nullptr : found->second;
}

std::shared_ptr<Database> Librarian::getSeratoDatabase(const std::string& devicePath) const
{
    std::shared_lock<DeviceMutex> lock(_devicesMutex);
    const auto found = _seratoMap.find(devicePath);
    return found == _seratoMap.end() ? nullptr : found->second;
}

std::shared_ptr<Database> Librarian::getDatabaseByConnectionUuid(const std::string& uuid) const
{
    std::shared_lock<DeviceMutex> lock(_devicesMutex);
    const auto found = _databaseUuidMap.find(uuid);
    return found == _databaseUuidMap.end() ? nullptr : found->second;
}

bool Librarian::removeDevice(const Device& device)
{
    std::unique_lock<DeviceMutex> lock(_devicesMutex);
    return removeDeviceWithoutLocking(device);
}

bool Librarian::removeDevice(const std::shared_ptr<Device>& device)
{
    if (device)
        removeDevice(*device);
    return true;
}

bool Librarian::removeDeviceWithoutLocking(const Device& device)
{
    _devices.erase(std::remove_if(_devices.begin(), _devices.end(),
                       [&](const std::shared_ptr<Device>& held) { return held && *held == device; }),
        _devices.end());
    return removeDeviceFromAdditionalInternalTracking(device);
}

bool Librarian::removeDeviceForPath(const fs::path& path)
{
    std::shared_ptr<Device> device;
    {
        std::shared_lock<DeviceMutex> lock(_devicesMutex);
        device = findDeviceForPath(path);
    }
    return removeDevice(device);
}

bool Librarian::removeDeviceFromAdditionalInternalTracking(const Device& device)
{
    // A drive that goes makes no later write wait for its lock.
    stopGuardingWritesOfDriveLibrary(device.getPath());
    const std::vector<std::shared_ptr<Database>> databases = device.getDatabases();
    for (const auto& database : databases)
        _routes->enroll(database, false);
    {
        // Detaching closes pooled connections: not while the lock is held.
        std::lock_guard<std::mutex> guard(_detachMutex);
        _databasesToDetach.insert(_databasesToDetach.end(), databases.begin(), databases.end());
    }
    _devicesMutex.runAfterRelease();
    for (auto entry = _deviceMap.begin(); entry != _deviceMap.end(); ++entry) {
        if (entry->second && *entry->second == device) {
            _deviceMap.erase(entry);
            break;
        }
    }
    const auto isOneOfThem = [&](const auto& entry) {
        return std::find(databases.begin(), databases.end(), entry.second) != databases.end();
    };
    for (auto* map : { &_libraryDatabaseMap, &_seratoMap, &_databaseUuidMap })
        for (auto entry = map->begin(); entry != map->end();)
            entry = isOneOfThem(*entry) ? map->erase(entry) : std::next(entry);
    return true;
}

void Librarian::detachRemovedDatabases()
{
    std::vector<std::shared_ptr<Database>> databases;
    {
        std::lock_guard<std::mutex> guard(_detachMutex);
        databases.swap(_databasesToDetach);
    }
    for (const auto& database : databases) {
        // A search index still being read holds the library open (its files
        // on a drive that is going away): it stops here, not on its own later.
        database->searchIndex().drop();
        const EErrorCode detached = _pool->detachDatabase(database);
        if (detached != Ok)
            log<Warning>() << "Failed to detach a removed library from the pooled connections (error code "
                           << static_cast<int>(detached) << ")";
    }
}

void Librarian::deviceRemoved(const std::shared_ptr<Device>& device)
{
    notifyFunctionToCallWhenDatabaseChanges();
    notifyDeviceChangeObserversDeviceRemoved(device);
}

std::vector<std::shared_ptr<Device>> Librarian::getDevices() const
{
    std::shared_lock<DeviceMutex> lock(_devicesMutex);
    return _devices;
}

std::vector<std::weak_ptr<Device>> Librarian::getDevicesForLocalUse() const
{
    std::shared_lock<DeviceMutex> lock(_devicesMutex);
    return std::vector<std::weak_ptr<Device>>(_devices.begin(), _devices.end());
}

std::vector<std::shared_ptr<Database>> Librarian::getAllDatabases() const
{
    std::vector<std::shared_ptr<Database>> databases;
    for (const auto& device : getDevices())
        for (auto& database : device->getDatabases())
            databases.push_back(std::move(database));
    return databases;
}

std::vector<std::string> Librarian::takeUnusableLibraries() const
{
    std::vector<std::string> messages;
    for (const std::shared_ptr<Device>& device : getDevices())
        if (std::string message = device->takeUnusableMessage(); !message.empty())
            messages.push_back(std::move(message));
    for (const std::shared_ptr<Database>& database : getAllDatabases())
        if (database && database->takeFoundInUse())
            messages.push_back(database->inUseMessage());
    return messages;
}

std::shared_ptr<Device> Librarian::getDeviceOfDatabase(const Database& database) const
{
    std::shared_lock<DeviceMutex> lock(_devicesMutex);
    return getDeviceOfDatabaseWithoutLocking(database);
}

std::shared_ptr<Device> Librarian::getDeviceOfDatabaseWithoutLocking(const Database& database) const
{
    for (const auto& device : _devices)
        for (const auto& held : device->getDatabases())
            if (held && (held.get() == &database || *held == database))
                return device;
    return {};
}

std::optional<LibraryDevice> Librarian::getDeviceOfLibrary(const Database& database) const
{
    const std::shared_ptr<Device> device = getDeviceOfDatabase(database);
    if (!device)
        return std::nullopt;
    return LibraryDevice { device->getPath(), device->isMain(), device->getDatabases() };
}

std::shared_ptr<Database> Librarian::getDatabaseByMetaDataDatabaseUuid(const std::string& uuid) const
{
    if (auto database = getDatabaseByConnectionUuid(uuid))
        return database;
    for (const auto& database : getAllDatabases()) {
        const auto connection = database->getDatabaseConnectionMetaData();
        if (connection && connection->getUuid() == uuid)
            return database;
    }
    return {};
}

void Librarian::notifyDeviceChangeObserversDeviceAdded(const std::shared_ptr<Device>& device)
{
    _deviceChangeObservers.notify(
        [device](DeviceChangeObserverInterface& observer) { observer.notifyDeviceAdded(device); });
}

void Librarian::notifyDeviceChangeObserversDeviceRemoved(const std::shared_ptr<Device>& device)
{
    _deviceChangeObservers.notify(
        [device](DeviceChangeObserverInterface& observer) { observer.notifyDeviceRemoved(device); });
}

void Librarian::notifyDeviceChangeObserversAboutToMigrate(const std::shared_ptr<Device>& device)
{
    _deviceChangeObservers.notify(
        [device](DeviceChangeObserverInterface& observer) { observer.notifyDeviceAboutToMigrate(device); });
}

void Librarian::notifyDeviceChangeObserversDeviceMigrated(const std::shared_ptr<Device>& device, bool success)
{
    _deviceChangeObservers.notify([device, success](DeviceChangeObserverInterface& observer) {
        if (success)
            observer.notifyDeviceMigrated(device);
        else
            observer.notifyDeviceMigrationFailed(device);
    });
}

void Librarian::notifyMigrationSchemaProgressIncrement(Database& database, float increment)
{
    _migrationProgressObservers.notify([&](DatabaseMigrationProgressObserverInterface& observer) {
        observer.onMigrationSchemaMigrationProgressIncrement(database, increment);
    });
}

void Librarian::notifyMigrationDataProgressIncrement(Database& database, float increment)
{
    _migrationProgressObservers.notify([&](DatabaseMigrationProgressObserverInterface& observer) {
        observer.onMigrationDataMigrationProgressIncrement(database, increment);
    });
}

void Librarian::notifyMigrationOverallProgress(Database& database, float progress)
{
    _migrationProgressObservers.notify([&](DatabaseMigrationProgressObserverInterface& observer) {
        observer.onMigrationOverallProgressUpdate(database, progress);
    });
}

} // namespace librarian
