#include "librarian/databaseconnectionsqlitevfs.h"

#include "librarian/database.h"
#include "librarian/databaseconnectionsqlite.h"
#include "librarian/librarywriterlock.h"

#include "ulvo/databaselockranges.h"
#include "ulvo/filefactory.h"

#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <new>
#include <random>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include <sys/random.h>
#include <unistd.h>

namespace librarian
{

const std::string DatabaseConnectionSqliteVFS::kVirtualFileSystemName = "NetworkVirtualFilesystem";

namespace
{

constexpr int kAllowedFlagsNetwork = SQLITE_OPEN_READONLY | SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE
    | SQLITE_OPEN_DELETEONCLOSE | SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_TRANSIENT_DB | SQLITE_OPEN_MAIN_JOURNAL
    | SQLITE_OPEN_TEMP_JOURNAL | SQLITE_OPEN_SUBJOURNAL | SQLITE_OPEN_SUPER_JOURNAL;
constexpr int kAllowedFlagsLocal = kAllowedFlagsNetwork | SQLITE_OPEN_EXCLUSIVE | SQLITE_OPEN_TEMP_DB;
constexpr int kJournalKinds
    = SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_TEMP_JOURNAL | SQLITE_OPEN_SUBJOURNAL | SQLITE_OPEN_SUPER_JOURNAL;
static_assert(kAllowedFlagsNetwork == 0x7D0F && kAllowedFlagsLocal == 0x7F1F, "open flag masks");

constexpr ulvoFile::OpenMode kModeReadWrite = ulvoFile::binary | ulvoFile::in | ulvoFile::out;
constexpr ulvoFile::OpenMode kModeRead = ulvoFile::binary | ulvoFile::in;
constexpr ulvoFile::OpenMode kModeOther = ulvoFile::binary;

// The handle SQLite allocates: its method pointer, then our object.
struct Handle {
    sqlite3_file base;
    alignas(DatabaseConnectionSqliteVFSFile) unsigned char storage[sizeof(DatabaseConnectionSqliteVFSFile)];
};
static_assert(std::is_standard_layout<Handle>::value, "SQLite owns the handle's memory");
static_assert(alignof(DatabaseConnectionSqliteVFSFile) <= 8, "SQLite aligns handles to 8 bytes");

std::int64_t secondsSince1970()
{
    return static_cast<std::int64_t>(std::time(nullptr));
}

} // namespace

// ---------------------------------------------------------------------------
// DatabaseConnectionSqliteVFS

DatabaseConnectionSqliteVFS::DatabaseConnectionSqliteVFS(
    const LogCallback& logCallback, std::shared_ptr<ulvoFileFactory> fileFactory, const char* name)
    : LoggingObject(logCallback)
    , _fileFactory(std::move(fileFactory))
{
    const std::string base = name ? name : kVirtualFileSystemName;
    // sqlite3_vfs_find and sqlite3_vfs_register are serialised by SQLite;
    // the number keeps two instances (two tests, two facades) apart.
    static std::mutex registrationMutex;
    std::lock_guard<std::mutex> lock(registrationMutex);
    _name = base;
    for (int number = 2; sqlite3_vfs_find(_name.c_str()); ++number)
        _name = base + "#" + std::to_string(number);

    _vfs.iVersion = 1;
    _vfs.szOsFile = static_cast<int>(DatabaseConnectionSqliteVFSFile::handleSize());
    _vfs.mxPathname = kMaxPathName;
    _vfs.zName = _name.c_str();
    _vfs.pAppData = this;
    _vfs.xOpen = &xOpen;
    _vfs.xDelete = &xDelete;
    _vfs.xAccess = &xAccess;
    _vfs.xFullPathname = &xFullPathname;
    _vfs.xRandomness = &xRandomness;
    _vfs.xSleep = &xSleep;
    _vfs.xCurrentTime = &xCurrentTime;
    _vfs.xCurrentTimeInt64 = &xCurrentTimeInt64;
    _registered = sqlite3_vfs_register(&_vfs, 0) == SQLITE_OK;
    if (!_registered)
        LIBRARIAN_LOG(Critical) << "Failed to register the file system " << _name;
}

DatabaseConnectionSqliteVFS::~DatabaseConnectionSqliteVFS()
{
    if (_registered)
        sqlite3_vfs_unregister(&_vfs);
}

DatabaseConnectionSqliteVFS* DatabaseConnectionSqliteVFS::self(sqlite3_vfs* vfs)
{
    return static_cast<DatabaseConnectionSqliteVFS*>(vfs->pAppData);
}

int DatabaseConnectionSqliteVFS::open(const char* name, sqlite3_file* file, int flags, int* outFlags)
{
    file->pMethods = nullptr;
    const bool network = name && DatabaseConnectionSqlite::isNetworkPath(name);
    const int allowed = network ? kAllowedFlagsNetwork : kAllowedFlagsLocal;

    bool deleteOnClose = (flags & SQLITE_OPEN_DELETEONCLOSE) != 0;
    if ((flags & SQLITE_OPEN_TRANSIENT_DB) && !deleteOnClose) {
        LIBRARIAN_LOG(Critical) << "Transient without SQLITE_OPEN_DELETEONCLOSE!";
        deleteOnClose = true;
    }
    if (flags & ~allowed) {
        LIBRARIAN_LOG(Critical) << "Unsupported flag encountered!: " << (flags & ~allowed);
        return SQLITE_IOERR;
    }
    if (network && !_fileFactory->opensNetworkPaths()) {
        LIBRARIAN_LOG(Warning)
            << "Database files on network paths need the network file system, which is not available: " << name;
        return SQLITE_CANTOPEN;
    }

    std::string path;
    bool createdHere = false;
    if (name) {
        path = name;
    } else {
        if (!(flags & SQLITE_OPEN_TRANSIENT_DB) && !deleteOnClose)
            return SQLITE_ERROR;
        path = createTemporaryFileName();
        if (path.empty())
            return SQLITE_CANTOPEN;
        createdHere = true;
    }

    if (!createdHere) {
        if (flags & SQLITE_OPEN_EXCLUSIVE) {
            if (_fileFactory->checkAccess(path, ulvoFile::EXISTS))
                return SQLITE_IOERR;
        } else if (!(flags & SQLITE_OPEN_CREATE) && !_fileFactory->checkAccess(path, ulvoFile::EXISTS)) {
            return SQLITE_CANTOPEN;
        }
    }

    ulvo::refptr<ulvoFile> opened = _fileFactory->createFile(path, false);
    bool isOpen = false;
    if (opened) {
        const ulvoFile::OpenMode mode = (flags & SQLITE_OPEN_READWRITE) ? kModeReadWrite
            : (flags & SQLITE_OPEN_READONLY)                            ? kModeRead
                                                                        : kModeOther;
        isOpen = opened->open(mode);
        if (!isOpen && (flags & SQLITE_OPEN_CREATE))
            LIBRARIAN_LOG(Critical) << "Should have created the file!";
        if (!isOpen && (flags & SQLITE_OPEN_READWRITE))
            isOpen = opened->open(kModeRead);
    }

    if (isOpen && outFlags) {
        if ((flags & kJournalKinds) && (flags & SQLITE_OPEN_READWRITE))
            *outFlags = SQLITE_OPEN_READWRITE;
        else if (opened->canRead())
            *outFlags = opened->canWrite() ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY;
    }
    if (!isOpen) {
        LIBRARIAN_LOG(Warning) << "DatabaseConnectionSqliteVFSCallbacks::open > failed " << path;
        if (createdHere && opened)
            _fileFactory->deleteFile(opened);
        return SQLITE_CANTOPEN;
    }
    DatabaseConnectionSqliteVFSFile::WriterGuard guard;
    if ((flags & SQLITE_OPEN_MAIN_DB) && !network)
        guard = { guardedFolderOf(path), this };
    DatabaseConnectionSqliteVFSFile::construct(file, _logCallback, std::move(opened), deleteOnClose, guard);
    return SQLITE_OK;
}

namespace
{

std::string canonicalFolder(const std::filesystem::path& folder)
{
    std::error_code error;
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(folder, error);
    return (error ? folder : canonical).string();
}

} // namespace

std::string DatabaseConnectionSqliteVFS::guardWritesOfLibrary(const std::string& folder, const std::string& drive)
{
    const std::string canonical = canonicalFolder(folder);
    const std::lock_guard<std::mutex> lock(_guardedMutex);
    GuardedLibrary& guarded = _guardedFolders[canonical];
    ++guarded.guards;
    guarded.drive = drive;
    return canonical;
}

void DatabaseConnectionSqliteVFS::stopGuardingWritesOfLibrary(const std::string& guarded)
{
    const std::lock_guard<std::mutex> lock(_guardedMutex);
    const auto found = _guardedFolders.find(guarded);
    if (found == _guardedFolders.end() || --found->second.guards > 0)
        return;
    _guardedFolders.erase(found);
    _refusedFolders.erase(guarded);
    _reportedFolders.erase(guarded);
}

bool DatabaseConnectionSqliteVFS::guardsWritesOf(const std::string& folder) const
{
    const std::lock_guard<std::mutex> lock(_guardedMutex);
    return _guardedFolders.count(folder) != 0;
}

void DatabaseConnectionSqliteVFS::setWriteRefusedCallback(
    std::function<void(const std::string& folder, const std::string& drive)> callback)
{
    const std::lock_guard<std::mutex> lock(_guardedMutex);
    _writeRefused = std::move(callback);
}

void DatabaseConnectionSqliteVFS::noteWriteRefused(const std::string& folder)
{
    const std::lock_guard<std::mutex> lock(_guardedMutex);
    _refusedFolders.insert(folder);
}

void DatabaseConnectionSqliteVFS::noteWriteLetIn(const std::string& folder)
{
    const std::lock_guard<std::mutex> lock(_guardedMutex);
    _refusedFolders.erase(folder);
    _reportedFolders.erase(folder);
}

void DatabaseConnectionSqliteVFS::reportRefusedWrites()
{
    std::vector<std::pair<std::string, std::string>> news; // folder, drive
    std::function<void(const std::string&, const std::string&)> callback;
    {
        const std::lock_guard<std::mutex> lock(_guardedMutex);
        for (const std::string& folder : _refusedFolders) {
            const auto guarded = _guardedFolders.find(folder);
            if (guarded != _guardedFolders.end() && _reportedFolders.insert(folder).second)
                news.emplace_back(folder, guarded->second.drive);
        }
        _refusedFolders.clear();
        callback = _writeRefused;
    }
    for (const auto& [folder, drive] : news) {
        LIBRARIAN_LOG(Warning) << "A write into the library in " << folder
                               << " was refused: another program holds its writer lock";
        if (callback)
            callback(folder, drive);
    }
}

bool DatabaseConnectionSqliteVFS::refusalToldOf(const std::string& folder) const
{
    const std::string canonical = canonicalFolder(folder);
    const std::lock_guard<std::mutex> lock(_guardedMutex);
    return _reportedFolders.count(canonical) != 0;
}

std::string DatabaseConnectionSqliteVFS::guardedFolderOf(const std::string& path) const
{
    const std::filesystem::path file(path);
    const std::string name = file.filename().string();
    if (name != Database::kDatabaseNameMetaData && name != Database::kDatabaseNamePerformanceData)
        return {};
    {
        const std::lock_guard<std::mutex> lock(_guardedMutex);
        if (_guardedFolders.empty())
            return {};
    }
    const std::string folder = canonicalFolder(file.parent_path());
    return guardsWritesOf(folder) ? folder : std::string();
}

std::string DatabaseConnectionSqliteVFS::createTemporaryFileName()
{
    std::lock_guard<std::mutex> lock(_temporaryNameMutex);
    try {
        std::string name = DatabaseConnectionSqlite::temporaryDatabaseFolder() + "/sqlite-XXXXXX.tmp";
        const int descriptor = ::mkstemps(name.data(), 4);
        if (descriptor < 0) {
            LIBRARIAN_LOG(Critical) << "Unable to create a temporary file in " << name << ": " << std::strerror(errno);
            return {};
        }
        ::close(descriptor);
        return name;
    } catch (const std::exception& error) {
        LIBRARIAN_LOG(Critical) << "Exception occured:" << error.what();
    }
    return {};
}

int DatabaseConnectionSqliteVFS::deleteFile(const char* name, int)
{
    if (!_fileFactory->checkAccess(name, ulvoFile::EXISTS))
        return SQLITE_IOERR_DELETE_NOENT;
    ulvo::refptr<ulvoFile> file = _fileFactory->createFile(name, false);
    if (!file)
        return SQLITE_IOERR;
    return _fileFactory->deleteFile(file) == 0 ? SQLITE_OK : SQLITE_IOERR_DELETE;
}

int DatabaseConnectionSqliteVFS::access(const char* name, int kind, int* result)
{
    switch (kind) {
    case SQLITE_ACCESS_EXISTS:
        *result = _fileFactory->checkAccess(name, ulvoFile::EXISTS) ? 1 : 0;
        break;
    case SQLITE_ACCESS_READWRITE:
        *result = _fileFactory->checkAccess(name, ulvoFile::READ_WRITE) ? 1 : 0;
        break;
    case SQLITE_ACCESS_READ:
        *result = _fileFactory->checkAccess(name, ulvoFile::READ) ? 1 : 0;
        break;
    default:
        break;
    }
    return SQLITE_OK;
}

int DatabaseConnectionSqliteVFS::fullPathname(const char* name, int size, char* output)
{
    // Names are used as given; a name that does not fit is refused rather
    // than cut, which would name another file.
    const std::size_t length = std::strlen(name);
    if (size <= 0 || length >= static_cast<std::size_t>(size))
        return SQLITE_CANTOPEN;
    std::memcpy(output, name, length + 1);
    return SQLITE_OK;
}

int DatabaseConnectionSqliteVFS::randomness(int count, char* buffer)
{
    int filled = 0;
    while (filled < count) {
        const ssize_t got = ::getrandom(buffer + filled, static_cast<std::size_t>(count - filled), 0);
        if (got <= 0)
            break;
        filled += static_cast<int>(got);
    }
    if (filled < count) {
        std::random_device device;
        for (; filled < count; ++filled)
            buffer[filled] = static_cast<char>(device());
    }
    return count;
}

int DatabaseConnectionSqliteVFS::sleep(int microseconds)
{
    std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
    return microseconds;
}

int DatabaseConnectionSqliteVFS::currentTime(double* julianDay)
{
    *julianDay = static_cast<double>(secondsSince1970()) / 86400.0 + 2440587.5;
    return SQLITE_OK;
}

int DatabaseConnectionSqliteVFS::currentTimeInt64(sqlite3_int64* milliseconds)
{
    *milliseconds = secondsSince1970() * 1000 + 210866760000000LL;
    return SQLITE_OK;
}

int DatabaseConnectionSqliteVFS::xOpen(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags)
{
    file->pMethods = nullptr;
    try {
        return self(vfs)->open(name, file, flags, outFlags);
    } catch (...) {
        return SQLITE_CANTOPEN;
    }
}

int DatabaseConnectionSqliteVFS::xDelete(sqlite3_vfs* vfs, const char* name, int syncDirectory)
{
    try {
        return self(vfs)->deleteFile(name, syncDirectory);
    } catch (...) {
        return SQLITE_IOERR_DELETE;
    }
}

int DatabaseConnectionSqliteVFS::xAccess(sqlite3_vfs* vfs, const char* name, int kind, int* result)
{
    try {
        return self(vfs)->access(name, kind, result);
    } catch (...) {
        return SQLITE_IOERR_ACCESS;
    }
}

int DatabaseConnectionSqliteVFS::xFullPathname(sqlite3_vfs* vfs, const char* name, int size, char* output)
{
    return self(vfs)->fullPathname(name, size, output);
}

int DatabaseConnectionSqliteVFS::xRandomness(sqlite3_vfs* vfs, int count, char* buffer)
{
    return self(vfs)->randomness(count, buffer);
}

int DatabaseConnectionSqliteVFS::xSleep(sqlite3_vfs* vfs, int microseconds)
{
    return self(vfs)->sleep(microseconds);
}

int DatabaseConnectionSqliteVFS::xCurrentTime(sqlite3_vfs* vfs, double* julianDay)
{
    return self(vfs)->currentTime(julianDay);
}

int DatabaseConnectionSqliteVFS::xCurrentTimeInt64(sqlite3_vfs* vfs, sqlite3_int64* milliseconds)
{
    return self(vfs)->currentTimeInt64(milliseconds);
}

// ---------------------------------------------------------------------------
// DatabaseConnectionSqliteVFSFile

DatabaseConnectionSqliteVFSFile::DatabaseConnectionSqliteVFSFile(
    const LogCallback& logCallback, ulvo::refptr<ulvoFile> file, bool deleteOnClose, WriterGuard guard)
    : LoggingObject(logCallback, "vfs.file")
    , _file(std::move(file))
    , _deleteOnClose(deleteOnClose)
    , _levelLocks(_file && DatabaseConnectionSqlite::isNetworkPath(_file->fileName()))
    , _writerGuard(std::move(guard))
{
}

DatabaseConnectionSqliteVFSFile::~DatabaseConnectionSqliteVFSFile()
{
    if (!_file)
        return;
    _file->close();
    if (_deleteOnClose && _file->remove() != 0)
        LIBRARIAN_LOG(Warning) << "Failed to remove temporary file: " << _file->fileName();
}

void DatabaseConnectionSqliteVFSFile::construct(sqlite3_file* handle, const LogCallback& logCallback,
    ulvo::refptr<ulvoFile> file, bool deleteOnClose, WriterGuard guard)
{
    Handle* whole = reinterpret_cast<Handle*>(handle);
    new (whole->storage) DatabaseConnectionSqliteVFSFile(logCallback, std::move(file), deleteOnClose, std::move(guard));
    handle->pMethods = methods();
}

std::size_t DatabaseConnectionSqliteVFSFile::handleSize()
{
    return sizeof(Handle);
}

const sqlite3_io_methods* DatabaseConnectionSqliteVFSFile::methods()
{
    static const sqlite3_io_methods table = [] {
        sqlite3_io_methods m {};
        m.iVersion = 1;
        m.xClose = &xClose;
        m.xRead = &xRead;
        m.xWrite = &xWrite;
        m.xTruncate = &xTruncate;
        m.xSync = &xSync;
        m.xFileSize = &xFileSize;
        m.xLock = &xLock;
        m.xUnlock = &xUnlock;
        m.xCheckReservedLock = &xCheckReservedLock;
        m.xFileControl = &xFileControl;
        m.xSectorSize = &xSectorSize;
        m.xDeviceCharacteristics = &xDeviceCharacteristics;
        return m;
    }();
    return &table;
}

DatabaseConnectionSqliteVFSFile* DatabaseConnectionSqliteVFSFile::self(sqlite3_file* file)
{
    return std::launder(reinterpret_cast<DatabaseConnectionSqliteVFSFile*>(reinterpret_cast<Handle*>(file)->storage));
}

int DatabaseConnectionSqliteVFSFile::read(void* buffer, int count, sqlite3_int64 offset)
{
    char* bytes = static_cast<char*>(buffer);
    if (!_file) {
        std::memset(bytes, 0, static_cast<std::size_t>(count));
        return SQLITE_IOERR_SHORT_READ;
    }
    const std::int64_t got = _file->readAt(bytes, count, offset);
    if (got < 0)
        return SQLITE_IOERR_READ;
    if (got == count)
        return SQLITE_OK;
    std::memset(bytes + got, 0, static_cast<std::size_t>(count - got));
    return SQLITE_IOERR_SHORT_READ;
}

int DatabaseConnectionSqliteVFSFile::write(const void* buffer, int count, sqlite3_int64 offset)
{
    if (!_file)
        return SQLITE_IOERR_CLOSE;
    const std::int64_t written = _file->writeAt(static_cast<const char*>(buffer), count, offset);
    if (written < 0)
        return SQLITE_IOERR_WRITE;
    return written < count ? SQLITE_FULL : SQLITE_OK;
}

int DatabaseConnectionSqliteVFSFile::truncate(sqlite3_int64 size)
{
    if (!_file)
        return SQLITE_IOERR_CLOSE;
    return _file->truncate(size) ? SQLITE_OK : SQLITE_IOERR;
}

int DatabaseConnectionSqliteVFSFile::sync(int)
{
    if (!_file)
        return SQLITE_IOERR_CLOSE;
    return _file->sync() == 0 ? SQLITE_OK : SQLITE_IOERR_FSYNC;
}

int DatabaseConnectionSqliteVFSFile::fileSize(sqlite3_int64* size)
{
    if (!_file)
        return SQLITE_IOERR_CLOSE;
    const std::int64_t length = _file->length();
    if (length < 0)
        return SQLITE_IOERR_FSTAT;
    *size = length;
    return SQLITE_OK;
}

// The lock protocol of SQLite's own unix file layer on byte-range locks
// (ulvoDatabaseLockRanges), or for a peer's file its lock levels.
ulvoFileLock::LockResult DatabaseConnectionSqliteVFSFile::changeLevel(int level)
{
    if (!_file)
        return ulvoFileLock::LockResult::FAILED;
    if (level == _level)
        return ulvoFileLock::LockResult::SUCCESS;
    if (_levelLocks)
        return changeLockLevel(level);
    static_assert(ulvoDatabaseLockRanges::Pending == SQLITE_LOCK_PENDING
            && ulvoDatabaseLockRanges::Exclusive == SQLITE_LOCK_EXCLUSIVE,
        "the byte ranges' levels are SQLite's");
    return ulvoDatabaseLockRanges::changeLevel(*_file, _level, level);
}

ulvoFileLock::LockResult DatabaseConnectionSqliteVFSFile::changeLockLevel(int level)
{
    static_assert(int(ulvoFileLock::Level::SHARED) == SQLITE_LOCK_SHARED
            && int(ulvoFileLock::Level::RESERVED) == SQLITE_LOCK_RESERVED
            && int(ulvoFileLock::Level::EXCLUSIVE) == SQLITE_LOCK_EXCLUSIVE - 1,
        "SQLite's levels and the file's");
    const ulvoFileLock::Level wanted
        = level == SQLITE_LOCK_EXCLUSIVE ? ulvoFileLock::Level::EXCLUSIVE : ulvoFileLock::Level(level);
    const ulvoFileLock::LockResult result = _file->lock(wanted);
    if (result == ulvoFileLock::LockResult::SUCCESS)
        _level = level;
    return result;
}

const char* DatabaseConnectionSqliteVFSFile::levelName(int level)
{
    switch (level) {
    case SQLITE_LOCK_NONE:
        return ulvoFileLock::text(ulvoFileLock::Level::NONE);
    case SQLITE_LOCK_SHARED:
        return ulvoFileLock::text(ulvoFileLock::Level::SHARED);
    case SQLITE_LOCK_RESERVED:
        return ulvoFileLock::text(ulvoFileLock::Level::RESERVED);
    default:
        return ulvoFileLock::text(ulvoFileLock::Level::EXCLUSIVE);
    }
}

int DatabaseConnectionSqliteVFSFile::lock(int level)
{
    if (level == SQLITE_LOCK_PENDING)
        return SQLITE_NOTFOUND;
    if (level > SQLITE_LOCK_EXCLUSIVE || level < SQLITE_LOCK_NONE)
        return SQLITE_BUSY;

    // A write transaction holds the library's writer lock from its reserved
    // lock to its end; another program's holding it makes the write busy.
    // A lock file that cannot be made (its drive went) fails the write.
    if (level >= SQLITE_LOCK_RESERVED && !_writerHold && !_writerGuard.folder.empty()
        && _writerGuard.fileSystem->guardsWritesOf(_writerGuard.folder)) {
        bool inUse = false;
        _writerHold = LibraryWriterLock::holdForOneWrite(_writerGuard.folder, &inUse);
        if (!_writerHold && inUse) {
            _writerGuard.fileSystem->noteWriteRefused(_writerGuard.folder);
            return SQLITE_BUSY;
        }
        if (!_writerHold) {
            LIBRARIAN_LOG(Critical) << "The writer lock of the library in " << _writerGuard.folder
                                    << " cannot be taken: the write fails";
            return SQLITE_IOERR_LOCK;
        }
        _writerGuard.fileSystem->noteWriteLetIn(_writerGuard.folder);
    }
    const ulvoFileLock::LockResult result = changeLevel(level);
    if (_level < SQLITE_LOCK_RESERVED)
        _writerHold.reset();
    if (result == ulvoFileLock::LockResult::SUCCESS || result == ulvoFileLock::LockResult::BUSY) {
        _consecutiveLockFailures = 0;
        return result == ulvoFileLock::LockResult::SUCCESS ? SQLITE_OK : SQLITE_BUSY;
    }
    const int before = _consecutiveLockFailures++;
    if (before < kLockFailuresReportedAsBusy) {
        LIBRARIAN_LOG(Critical) << "Lock failed, but we have only had " << _consecutiveLockFailures
                                << " so far, so we'll say BUSY instead of FAILED (level:" << levelName(level) << ")";
        return SQLITE_BUSY;
    }
    LIBRARIAN_LOG(Critical) << "File locking failed ( Error: "
                            << (result == ulvoFileLock::LockResult::FAILED ? "ulvoFileLock::LockResult::FAILED" : "")
                            << ", file: " << (_file ? _file->fileName() : std::string())
                            << ", requested level:" << levelName(level) << ")";
    return level < _level ? SQLITE_IOERR_UNLOCK : SQLITE_IOERR_LOCK;
}

int DatabaseConnectionSqliteVFSFile::checkReservedLock(int* result)
{
    // Whether any connection, of this process or another, holds RESERVED or
    // more: SQLite asks this before it takes a journal for a hot one.
    if (_level >= SQLITE_LOCK_RESERVED) {
        *result = 1;
        return SQLITE_OK;
    }
    if (!_file)
        return SQLITE_IOERR_CHECKRESERVEDLOCK;
    if (_levelLocks) {
        // Other holders are known to the peer only; a journal SQLite then
        // takes for a hot one it rolls back under EXCLUSIVE, which the peer
        // refuses while a writer holds RESERVED.
        *result = 0;
        return SQLITE_OK;
    }
    const ulvoFileLock::LockResult free = ulvoDatabaseLockRanges::testReserved(*_file);
    if (free == ulvoFileLock::LockResult::FAILED)
        return SQLITE_IOERR_CHECKRESERVEDLOCK;
    *result = free == ulvoFileLock::LockResult::BUSY ? 1 : 0;
    return SQLITE_OK;
}

int DatabaseConnectionSqliteVFSFile::fileControl(int operation, void* argument)
{
    switch (operation) {
    case SQLITE_FCNTL_LOCKSTATE:
        *static_cast<int*>(argument) = _level;
        return SQLITE_OK;
    case SQLITE_FCNTL_BUSYHANDLER:
    case SQLITE_FCNTL_MMAP_SIZE:
    case SQLITE_FCNTL_PDB:
        return SQLITE_OK;
    case SQLITE_FCNTL_HAS_MOVED:
        *static_cast<int*>(argument) = _file && _file->canRead() ? 0 : 1;
        return SQLITE_OK;
    default:
        return SQLITE_NOTFOUND;
    }
}

int DatabaseConnectionSqliteVFSFile::sectorSize()
{
    return _file ? _file->sectorSize() : 512;
}

int DatabaseConnectionSqliteVFSFile::deviceCharacteristics()
{
    return 0;
}

int DatabaseConnectionSqliteVFSFile::xClose(sqlite3_file* file)
{
    try {
        self(file)->~DatabaseConnectionSqliteVFSFile();
    } catch (...) {
        file->pMethods = nullptr;
        return SQLITE_IOERR_CLOSE;
    }
    file->pMethods = nullptr;
    return SQLITE_OK;
}

int DatabaseConnectionSqliteVFSFile::xRead(sqlite3_file* file, void* buffer, int count, sqlite3_int64 offset)
{
    try {
        return self(file)->read(buffer, count, offset);
    } catch (...) {
        return SQLITE_IOERR_READ;
    }
}

int DatabaseConnectionSqliteVFSFile::xWrite(sqlite3_file* file, const void* buffer, int count, sqlite3_int64 offset)
{
    try {
        return self(file)->write(buffer, count, offset);
    } catch (...) {
        return SQLITE_IOERR_WRITE;
    }
}

int DatabaseConnectionSqliteVFSFile::xTruncate(sqlite3_file* file, sqlite3_int64 size)
{
    try {
        return self(file)->truncate(size);
    } catch (...) {
        return SQLITE_IOERR_TRUNCATE;
    }
}

int DatabaseConnectionSqliteVFSFile::xSync(sqlite3_file* file, int flags)
{
    try {
        return self(file)->sync(flags);
    } catch (...) {
        return SQLITE_IOERR_FSYNC;
    }
}

int DatabaseConnectionSqliteVFSFile::xFileSize(sqlite3_file* file, sqlite3_int64* size)
{
    try {
        return self(file)->fileSize(size);
    } catch (...) {
        return SQLITE_IOERR_FSTAT;
    }
}

int DatabaseConnectionSqliteVFSFile::xLock(sqlite3_file* file, int level)
{
    try {
        return self(file)->lock(level);
    } catch (...) {
        return SQLITE_IOERR_LOCK;
    }
}

int DatabaseConnectionSqliteVFSFile::xUnlock(sqlite3_file* file, int level)
{
    try {
        return self(file)->unlock(level);
    } catch (...) {
        return SQLITE_IOERR_UNLOCK;
    }
}

int DatabaseConnectionSqliteVFSFile::xCheckReservedLock(sqlite3_file* file, int* result)
{
    try {
        return self(file)->checkReservedLock(result);
    } catch (...) {
        return SQLITE_IOERR_CHECKRESERVEDLOCK;
    }
}

int DatabaseConnectionSqliteVFSFile::xFileControl(sqlite3_file* file, int operation, void* argument)
{
    try {
        return self(file)->fileControl(operation, argument);
    } catch (...) {
        return SQLITE_ERROR;
    }
}

int DatabaseConnectionSqliteVFSFile::xSectorSize(sqlite3_file* file)
{
    try {
        return self(file)->sectorSize();
    } catch (...) {
        return 512;
    }
}

int DatabaseConnectionSqliteVFSFile::xDeviceCharacteristics(sqlite3_file* file)
{
    return self(file)->deviceCharacteristics();
}

} // namespace librarian
