#pragma once
// The background copier behind the cached files of one source: the
// "File cache thread (<source>)".

#include "ulvo/cachedfile.h"
#include "ulvo/refcounted.h"
#include "ulvo/thread.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

class ulvoFileCachingThread : public ulvo::Thread, public ulvo::refcounted
{
public:
    static constexpr int kBlockSize = 4096;
    static constexpr int kWaitMs = 300;
    // A block read slower than this is followed by a pause of ten times as
    // long (at most kMaxThrottleMs), leaving the source to its readers.
    static constexpr int kSlowReadMs = 25;
    static constexpr int kMaxThrottleMs = 1000;

    // Constructs and starts the thread.
    ulvoFileCachingThread(
        const ulvo::refptr<ulvoFile>& source, std::shared_ptr<ulvoFileFactory> fileFactory, bool prefetchOnly);
    // Stops and joins the thread, then deletes a copy it left behind.
    ~ulvoFileCachingThread() override;

    ulvoFileCachingStatus status() const noexcept { return m_status.load(std::memory_order_acquire); }
    const ulvo::refptr<ulvoFile>& sourceFile() const noexcept { return m_source; }
    // The current copy; read it with the access lock held.
    ulvo::refptr<ulvoFile> cachedFile() const { return m_copy; }
    bool prefetchOnly() const noexcept { return m_prefetchOnly; }

    // Shared by the thread and every cached file on it; not recursive.
    std::shared_mutex& accessLock() const noexcept { return m_accessLock; }

    // A listener stays registered until removed; it must remove itself
    // before it is destroyed. removeListener takes the access lock.
    void addListener(ulvoFileCachingThreadListener* listener);
    void removeListener(ulvoFileCachingThreadListener* listener);

    // Called by the cached files with the access lock held exclusively.
    void notifyAboutFileOpen();
    void notifyAboutFileClose();

    void disableCaching() noexcept { m_cachingEnabled.store(false, std::memory_order_release); }

protected:
    void run() override;

private:
    struct Listener {
        ulvo::weakptr<ulvoFileCachingThreadListener> weak;
        ulvoFileCachingThreadListener* listener;
    };

    // Both with the access lock held exclusively.
    void setStatus(ulvoFileCachingStatus status);
    void notifyListeners();

    void cacheFile();
    bool cloneToTempFile();
    void deleteTempFileFromDisk();

    void wake();
    void waitForWork(int ms);
    // False when a stop or deletion ended the pause early.
    bool pause(int ms);

    mutable std::shared_mutex m_accessLock;
    const ulvo::refptr<ulvoFile> m_source;
    ulvo::refptr<ulvoFile> m_copy;
    const std::shared_ptr<ulvoFileFactory> m_fileFactory;
    std::atomic<ulvoFileCachingStatus> m_status { ulvoFileCachingStatus::INITIAL };

    std::mutex m_listenerMutex;
    std::vector<Listener> m_listeners;

    int m_users = 0;
    std::atomic<bool> m_cachingRequested { false };
    std::atomic<bool> m_deletionRequested { false };
    std::atomic<bool> m_cachingEnabled { true };
    const bool m_prefetchOnly;

    std::mutex m_wakeMutex;
    std::condition_variable m_wakeCondition;
};
