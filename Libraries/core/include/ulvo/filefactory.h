#pragma once
// Creates every file handle of the process and keeps the lock family of
// every path it has handed out. Created once, held by shared pointer (cached
// files keep it alive to create their copies).

#include "ulvo/file.h"
#include "ulvo/filelock.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

class ulvoCachedFileFactory;

class ulvoFileFactory : public std::enable_shared_from_this<ulvoFileFactory>
{
public:
    // With the flag set, audio files asked for with caching get a cached copy.
    explicit ulvoFileFactory(bool withCache);
    ulvoFileFactory(const ulvoFileFactory&) = delete;
    ulvoFileFactory& operator=(const ulvoFileFactory&) = delete;
    virtual ~ulvoFileFactory();

    // Always a new handle, never null; opens nothing.
    virtual ulvo::refptr<ulvoFile> createFile(const std::string& path, bool cache);
    // Whether this process may (EXISTS) find, (READ) read or (READ_WRITE)
    // read and write the file.
    virtual bool checkAccess(const std::string& path, ulvoFile::Access access);
    // The same answer without a factory (the system's own, for any caller).
    static bool mayAccess(const std::string& path, ulvoFile::Access access);
    virtual std::int32_t deleteFile(const ulvo::refptr<ulvoFile>& file);
    // Whether createFile opens the peers' files of network paths ("net://",
    // "/net:/"); this factory opens local files only.
    virtual bool opensNetworkPaths() const { return false; }

    // The file behind a cached file, or the file itself when there is no
    // caching or the cached file was refused. Throws std::bad_weak_ptr when
    // this factory is not owned by a shared pointer.
    ulvo::refptr<ulvoFile> cacheFile(const ulvo::refptr<ulvoFile>& file, bool prefetchOnly);

    bool hasCaching() const noexcept { return static_cast<bool>(m_cachedFileFactory); }

private:
    const ulvo::refptr<ulvoCachedFileFactory> m_cachedFileFactory;
    std::map<std::string, std::shared_ptr<ulvoFileMasterLock>> m_masterLocks;
    std::mutex m_mutex;
};
