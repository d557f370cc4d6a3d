#pragma once
// SQLite's file layer over the program's file abstraction: library files,
// their journals and SQLite's temporary files are opened, read, written and
// locked as ulvoFile objects made by the file factory.
//
// Design notes:
// - Every open gets its own ulvoFile; reads and writes are positioned, so no
//   shared file position exists.
// - Locks follow SQLite's byte layout (pending byte, reserved byte, shared
//   range at 1 GiB) as byte-range locks of the file's open file description.
//   Connections in one process exclude each other, and other programs that
//   use SQLite (the sqlite3 tool) see the same locks.
// - The file layer claims no device characteristics: nothing is known about
//   the disk, so SQLite keeps every sync it needs.
// - Randomness comes from the system's random source; SQLite seeds journal
//   nonces and temporary names from it.
// - Temporary files are created exclusively (mkstemps) in the per-user
//   private folder.
// - No exception leaves a callback: SQLite's C frames cannot carry them.
//   Failures become SQLite result codes and log lines.
// - A write transaction into a guarded library's pair (the computer's, and
//   a drive's while the drive is attached) holds the library's writer lock
//   (LibraryWriterLock::holdForOneWrite) from its reserved lock to its end:
//   while another program holds it the reserved lock is busy, so SQLite's
//   busy wait bounds the wait. A lock file that cannot be made (the drive
//   went) fails the write at once instead.
// - Paths with the network prefix open only through a factory that opens
//   the peers' files; their locks are the file's lock levels (the peer
//   holds them), as SQLite's levels map one to one, without PENDING.

#include "librarian/loggingobject.h"

#include "ulvo/databaselockranges.h"
#include "ulvo/file.h"
#include "ulvo/refcounted.h"

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

class ulvoFileFactory;

namespace librarian
{

class DatabaseConnectionSqliteVFS : public LoggingObject
{
public:
    static const std::string kVirtualFileSystemName;
    static constexpr int kMaxPathName = 1024;

    // Registers the file layer with SQLite (not as the default) under the
    // given name, or kVirtualFileSystemName. When a file layer of that name
    // is registered already, a number is appended so that each instance is
    // found by its own name().
    DatabaseConnectionSqliteVFS(
        const LogCallback& logCallback, std::shared_ptr<ulvoFileFactory> fileFactory, const char* name = nullptr);
    ~DatabaseConnectionSqliteVFS() override;
    DatabaseConnectionSqliteVFS(const DatabaseConnectionSqliteVFS&) = delete;
    DatabaseConnectionSqliteVFS& operator=(const DatabaseConnectionSqliteVFS&) = delete;

    // The name to pass to sqlite3_open_v2.
    const char* name() const { return _name.c_str(); }
    std::shared_ptr<ulvoFileFactory> fileFactory() const { return _fileFactory; }

    int open(const char* name, sqlite3_file* file, int flags, int* outFlags);
    int deleteFile(const char* name, int syncDirectory);
    int access(const char* name, int kind, int* result);
    int fullPathname(const char* name, int size, char* output);
    int randomness(int count, char* buffer);
    int sleep(int microseconds);
    int currentTime(double* julianDay);
    int currentTimeInt64(sqlite3_int64* milliseconds);
    // A new, empty file of a unique name in the private temporary folder;
    // empty when none could be created.
    std::string createTemporaryFileName();

    // Writes into the library pair in `folder` from now on hold its writer
    // lock for each write transaction, until as many
    // stopGuardingWritesOfLibrary as calls here. `drive`: the root of the
    // drive the library is on, empty for the computer's. Returns the folder
    // as the guard knows it (links followed), to stop with.
    std::string guardWritesOfLibrary(const std::string& folder, const std::string& drive = {});
    // Writes into the library in `guarded` (as guardWritesOfLibrary returned
    // it) no longer take its lock once each guard was stopped: a drive that
    // went never makes a write wait.
    void stopGuardingWritesOfLibrary(const std::string& guarded);
    // Told a guarded library's folder (and its drive's root, empty for the
    // computer's) when a write into it stayed refused for the whole busy
    // wait because another program held its writer lock; once until a
    // write of that library goes in again. Called on the writing thread,
    // which holds a connection: it only hands the news on.
    void setWriteRefusedCallback(std::function<void(const std::string& folder, const std::string& drive)> callback);
    // A connection gave up waiting for a busy file: tells the callback of
    // the libraries whose writer lock refused a write since.
    void reportRefusedWrites();
    // Whether a refused write into the library in `folder` was told (the
    // callback's news) and none went in since.
    bool refusalToldOf(const std::string& folder) const;
    // A write of the guarded library in `folder` refused, or let in.
    void noteWriteRefused(const std::string& folder);
    void noteWriteLetIn(const std::string& folder);
    // Whether writes into the library in `folder` (canonical) are guarded now.
    bool guardsWritesOf(const std::string& folder) const;

private:
    static DatabaseConnectionSqliteVFS* self(sqlite3_vfs* vfs);
    static int xOpen(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags);
    static int xDelete(sqlite3_vfs* vfs, const char* name, int syncDirectory);
    static int xAccess(sqlite3_vfs* vfs, const char* name, int kind, int* result);
    static int xFullPathname(sqlite3_vfs* vfs, const char* name, int size, char* output);
    static int xRandomness(sqlite3_vfs* vfs, int count, char* buffer);
    static int xSleep(sqlite3_vfs* vfs, int microseconds);
    static int xCurrentTime(sqlite3_vfs* vfs, double* julianDay);
    static int xCurrentTimeInt64(sqlite3_vfs* vfs, sqlite3_int64* milliseconds);

    // The guarded library folder of the pair file `path`; empty for another file.
    std::string guardedFolderOf(const std::string& path) const;

    std::mutex _temporaryNameMutex;
    struct GuardedLibrary {
        int guards = 0;
        std::string drive;
    };
    mutable std::mutex _guardedMutex;
    std::map<std::string, GuardedLibrary> _guardedFolders; // canonical
    std::set<std::string> _refusedFolders; // since the last report
    std::set<std::string> _reportedFolders; // until a write goes in
    std::function<void(const std::string&, const std::string&)> _writeRefused;
    std::shared_ptr<ulvoFileFactory> _fileFactory;
    std::string _name;
    sqlite3_vfs _vfs {};
    bool _registered = false;
};

// One open file of the file layer; lives inside the memory SQLite reserves
// for the file handle, right after the method-table pointer.
class DatabaseConnectionSqliteVFSFile : public LoggingObject
{
public:
    // SQLite's lock byte layout.
    static constexpr std::int64_t kPendingByte = ulvoDatabaseLockRanges::kPendingByte;
    static constexpr std::int64_t kReservedByte = ulvoDatabaseLockRanges::kReservedByte;
    static constexpr std::int64_t kSharedFirst = ulvoDatabaseLockRanges::kSharedFirst;
    static constexpr std::int64_t kSharedSize = ulvoDatabaseLockRanges::kSharedSize;
    // Consecutive lock failures reported as busy before they count as errors.
    static constexpr int kLockFailuresReportedAsBusy = 4;

    // The library whose writer lock each write transaction holds while the
    // file layer guards it, and the file layer told of refusals (none when
    // the folder is empty).
    struct WriterGuard {
        std::string folder;
        DatabaseConnectionSqliteVFS* fileSystem = nullptr;
    };

    DatabaseConnectionSqliteVFSFile(
        const LogCallback& logCallback, ulvo::refptr<ulvoFile> file, bool deleteOnClose, WriterGuard guard);
    ~DatabaseConnectionSqliteVFSFile() override;
    DatabaseConnectionSqliteVFSFile(const DatabaseConnectionSqliteVFSFile&) = delete;
    DatabaseConnectionSqliteVFSFile& operator=(const DatabaseConnectionSqliteVFSFile&) = delete;

    // Constructs the object inside SQLite's handle and sets its methods.
    static void construct(sqlite3_file* handle, const LogCallback& logCallback, ulvo::refptr<ulvoFile> file,
        bool deleteOnClose, WriterGuard guard);
    static std::size_t handleSize();
    static const sqlite3_io_methods* methods();

    int read(void* buffer, int count, sqlite3_int64 offset);
    int write(const void* buffer, int count, sqlite3_int64 offset);
    int truncate(sqlite3_int64 size);
    int sync(int flags);
    int fileSize(sqlite3_int64* size);
    // Moves the held level up or down to `level` (SQLite's numbering).
    int lock(int level);
    int unlock(int level) { return lock(level); }
    int checkReservedLock(int* result);
    int fileControl(int operation, void* argument);
    int sectorSize();
    int deviceCharacteristics();
    // The level held, SQLite's numbering (PENDING while an exclusive lock is
    // being waited for).
    int lockLevel() const { return _level; }

private:
    static DatabaseConnectionSqliteVFSFile* self(sqlite3_file* file);
    static int xClose(sqlite3_file* file);
    static int xRead(sqlite3_file* file, void* buffer, int count, sqlite3_int64 offset);
    static int xWrite(sqlite3_file* file, const void* buffer, int count, sqlite3_int64 offset);
    static int xTruncate(sqlite3_file* file, sqlite3_int64 size);
    static int xSync(sqlite3_file* file, int flags);
    static int xFileSize(sqlite3_file* file, sqlite3_int64* size);
    static int xLock(sqlite3_file* file, int level);
    static int xUnlock(sqlite3_file* file, int level);
    static int xCheckReservedLock(sqlite3_file* file, int* result);
    static int xFileControl(sqlite3_file* file, int operation, void* argument);
    static int xSectorSize(sqlite3_file* file);
    static int xDeviceCharacteristics(sqlite3_file* file);

    ulvoFileLock::LockResult changeLevel(int level);
    // A peer's file: SQLite's level as the file's lock level.
    ulvoFileLock::LockResult changeLockLevel(int level);
    static const char* levelName(int level);

    ulvo::refptr<ulvoFile> _file;
    bool _deleteOnClose;
    // Locked by level (a peer's file) rather than by byte ranges.
    bool _levelLocks = false;
    int _consecutiveLockFailures = 0;
    int _level = SQLITE_LOCK_NONE;
    WriterGuard _writerGuard;
    // The library's writer lock while this file is at RESERVED or above.
    std::shared_ptr<const void> _writerHold;
};

} // namespace librarian
