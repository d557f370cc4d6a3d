#pragma once
// Read-only files that are copied to local storage in the background.
//
// A cached file reads from its source at first while its caching thread
// copies the source into the private temporary folder; once the copy is
// complete an open cached file switches to it at the current position. When
// the last user closes, the copy is deleted again. For network files the
// thread only reads the source through (prefetch), writing no copy.

#include "ulvo/file.h"

#include <QLoggingCategory>

#include <atomic>
#include <cstdint>
#include <memory>

Q_DECLARE_LOGGING_CATEGORY(log_ulvo_file_caching)

class ulvoFileFactory;
class ulvoFileCachingThread;

enum class ulvoFileCachingStatus : std::int32_t {
    INITIAL = 0, // thread object constructed, not started
    IDLE = 1, // running, no copy in progress (also after a failed attempt and after a prefetch)
    CACHING = 2,
    CACHED = 3, // the copy is complete
    FAILED = 4, // caching switched off, or the copy failed
    REMOVED = 5, // the copy has been closed and deleted
};

class ulvoFileCachingThreadListener : public virtual ulvo::Irefcounted
{
public:
    // Called on the caching thread while it holds the access lock exclusively.
    virtual void notifyAboutCache(ulvoFileCachingStatus status) = 0;
};

class ulvoCachedFile : public ulvoFile, public ulvoFileCachingThreadListener
{
public:
    // Starts a caching thread for the file.
    ulvoCachedFile(const ulvo::refptr<ulvoFile>& file, std::shared_ptr<ulvoFileFactory> fileFactory, bool prefetchOnly);
    // A further user of an existing thread (clone).
    explicit ulvoCachedFile(const ulvo::refptr<ulvoFileCachingThread>& thread);
    ~ulvoCachedFile() override;

    const std::string& fileName() const override;
    // Throws std::runtime_error when the mode asks for writing.
    bool open(OpenMode mode) override;
    void close() override;
    ulvo::refptr<ulvoFile> clone() override;
    std::int64_t read(char* buffer, std::int64_t count) override;
    // Always throws std::runtime_error.
    std::int64_t write(const char* buffer, std::int64_t count) override;
    bool seek(std::int64_t position) override;
    std::int32_t sync() override;
    std::int32_t flush() override { return 0; }
    std::int64_t position() const override;
    std::int64_t length() const override;
    bool canRead() const override;
    bool canWrite() const override;
    bool truncate(std::int64_t length) override;
    std::int32_t remove() override;
    // Cached files take no lock levels.
    ulvoFileLock::LockResult lock(ulvoFileLock::Level) override { return ulvoFileLock::LockResult::SUCCESS; }
    ulvoFileLock::Level getLockLevel() const override { return ulvoFileLock::Level::NONE; }
    std::int32_t sectorSize() const override;

    ulvoFileCachingStatus cacheStatus() const noexcept { return m_status.load(std::memory_order_acquire); }
    ulvo::refptr<ulvoFile> activeFile() const;
    ulvo::refptr<ulvoFile> originalFile() const;
    ulvo::refptr<ulvoFile> cachedFile() const;
    const ulvo::refptr<ulvoFileCachingThread>& cachingThread() const noexcept { return m_thread; }
    void disableCaching();

    void notifyAboutCache(ulvoFileCachingStatus status) override;

private:
    ulvo::refptr<ulvoFile> m_active;
    ulvo::refptr<ulvoFile> m_source;
    ulvo::refptr<ulvoFile> m_cached;
    OpenMode m_mode = 0;
    std::atomic<ulvoFileCachingStatus> m_status { ulvoFileCachingStatus::INITIAL };
    bool m_opened = false;
    const ulvo::refptr<ulvoFileCachingThread> m_thread;
};

// Owns the temporary folder of the copies for as long as it lives.
class ulvoCachedFileFactory : public ulvo::refcounted
{
public:
    // Creates the temporary folder; throws std::filesystem::filesystem_error
    // when it cannot.
    ulvoCachedFileFactory();
    // Deletes the temporary folder with everything in it.
    ~ulvoCachedFileFactory() override;

    // Null when the file cannot be opened or its volume lacks the space.
    ulvo::refptr<ulvoFile> createCachedFile(
        const ulvo::refptr<ulvoFile>& file, const std::shared_ptr<ulvoFileFactory>& fileFactory, bool prefetchOnly);
};

// The private temporary folder of the copies: "HalvernTempFiles" inside a
// per-user folder of mode 0700 ($XDG_RUNTIME_DIR, else a folder of this user
// under the system's temporary location).
class ulvoFileCachingUtils
{
public:
    static constexpr const char* kFolderName = "HalvernTempFiles";

    // Empty on error (logged).
    static std::string getTempFolder();
    // Throws std::filesystem::filesystem_error when the folder cannot be
    // made, or when what is there is not a private folder of this user.
    static std::string getTempPathAndCreateIfNotExists();
    // A new, empty file of a unique name for a copy of the source; created
    // exclusively (never through a link) with mode 0600.
    static std::string getTempFilename(const std::string& sourcePath);
    static void deleteTempFolder();
};
