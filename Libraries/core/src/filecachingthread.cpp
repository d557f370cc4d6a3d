#include "ulvo/filecachingthread.h"

#include "ulvo/filefactory.h"

#include <QString>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <exception>
#include <vector>

using Status = ulvoFileCachingStatus;

namespace
{

QString qName(const ulvo::refptr<ulvoFile>& file)
{
    return file ? QString::fromStdString(file->fileName()) : QString();
}

// Closes the files of one copy attempt however it ends.
class CloseOnExit
{
public:
    CloseOnExit(ulvoFile& source, ulvoFile* copy)
        : m_source(source)
        , m_copy(copy)
    {
    }
    ~CloseOnExit()
    {
        m_source.close();
        if (m_copy)
            m_copy->close();
    }
    CloseOnExit(const CloseOnExit&) = delete;
    CloseOnExit& operator=(const CloseOnExit&) = delete;

private:
    ulvoFile& m_source;
    ulvoFile* m_copy;
};

} // namespace

ulvoFileCachingThread::ulvoFileCachingThread(
    const ulvo::refptr<ulvoFile>& source, std::shared_ptr<ulvoFileFactory> fileFactory, bool prefetchOnly)
    : Thread(5, -1)
    , m_source(source)
    , m_fileFactory(std::move(fileFactory))
    , m_prefetchOnly(prefetchOnly)
{
    startThread();
    std::unique_lock<std::shared_mutex> lock(m_accessLock);
    setStatus(Status::IDLE);
}

ulvoFileCachingThread::~ulvoFileCachingThread()
{
    // The body ends after its current block; nothing here waits for pending
    // requests, so a failed or stuck copy never holds up the destruction.
    askThreadToStop();
    wake();
    stopThread(-1);

    if (m_copy) {
        m_copy->close();
        if (m_copy->remove() != 0 && m_status.load() != Status::REMOVED)
            qCCritical(log_ulvo_file_caching)
                << "Failed removing cached file! (original File:" << qName(m_source) << ")";
    }
}

void ulvoFileCachingThread::addListener(ulvoFileCachingThreadListener* listener)
{
    if (!listener)
        return;
    std::lock_guard<std::mutex> guard(m_listenerMutex);
    m_listeners.push_back(Listener { ulvo::weakptr<ulvoFileCachingThreadListener>(listener), listener });
}

void ulvoFileCachingThread::removeListener(ulvoFileCachingThreadListener* listener)
{
    // With the access lock: once this returns, no notification of the
    // listener is under way or will follow.
    std::unique_lock<std::shared_mutex> lock(m_accessLock);
    std::lock_guard<std::mutex> guard(m_listenerMutex);
    m_listeners.erase(std::remove_if(m_listeners.begin(), m_listeners.end(),
                          [listener](const Listener& entry) { return entry.listener == listener; }),
        m_listeners.end());
}

void ulvoFileCachingThread::notifyAboutFileOpen()
{
    ++m_users;
    const Status current = status();
    if (current == Status::IDLE || current == Status::CACHING || current == Status::REMOVED)
        m_cachingRequested.store(true, std::memory_order_release);
    wake();
}

void ulvoFileCachingThread::notifyAboutFileClose()
{
    if (m_users > 0)
        --m_users;
    if (m_users == 0)
        m_deletionRequested.store(true, std::memory_order_release);
    wake();
}

void ulvoFileCachingThread::setStatus(Status status)
{
    m_status.store(status, std::memory_order_release);
    notifyListeners();
}

void ulvoFileCachingThread::notifyListeners()
{
    std::vector<Listener> listeners;
    {
        std::lock_guard<std::mutex> guard(m_listenerMutex);
        listeners = m_listeners;
    }
    // A registered listener cannot be destroyed meanwhile: its destructor
    // removes it under the access lock, which the caller holds.
    const Status current = status();
    for (const Listener& entry : listeners) {
        if (!entry.weak.expired())
            entry.listener->notifyAboutCache(current);
    }
}

void ulvoFileCachingThread::wake()
{
    std::lock_guard<std::mutex> guard(m_wakeMutex);
    m_wakeCondition.notify_all();
}

void ulvoFileCachingThread::waitForWork(int ms)
{
    std::unique_lock<std::mutex> lock(m_wakeMutex);
    m_wakeCondition.wait_for(lock, std::chrono::milliseconds(ms),
        [this] { return threadShouldStop() || m_cachingRequested.load() || m_deletionRequested.load(); });
}

bool ulvoFileCachingThread::pause(int ms)
{
    std::unique_lock<std::mutex> lock(m_wakeMutex);
    return !m_wakeCondition.wait_for(
        lock, std::chrono::milliseconds(ms), [this] { return threadShouldStop() || m_deletionRequested.load(); });
}

void ulvoFileCachingThread::run()
{
    QThread::currentThread()->setObjectName(QStringLiteral("File cache thread (%1)").arg(qName(m_source)));
    setCurrentThreadName("ulvoFileCachingThread");

    while (!threadShouldStop()) {
        waitForWork(kWaitMs);
        if (threadShouldStop())
            break;
        if (m_cachingRequested.load() && !m_deletionRequested.load()) {
            cacheFile();
            // Opens during the copy are served by it.
            m_cachingRequested.store(false);
        }
        if (m_deletionRequested.exchange(false))
            deleteTempFileFromDisk();
    }
}

void ulvoFileCachingThread::cacheFile()
{
    {
        std::unique_lock<std::shared_mutex> lock(m_accessLock);
        setStatus(Status::CACHING);
    }
    bool copied = false;
    if (m_cachingEnabled.load(std::memory_order_acquire)) {
        try {
            copied = cloneToTempFile();
        } catch (const std::exception& e) {
            qCWarning(log_ulvo_file_caching) << "Caching of" << qName(m_source) << "failed:" << e.what();
        }
    }
    if (!copied) {
        std::unique_lock<std::shared_mutex> lock(m_accessLock);
        setStatus(Status::FAILED);
    }
}

bool ulvoFileCachingThread::cloneToTempFile()
{
    ulvo::refptr<ulvoFile> copy;
    if (!m_prefetchOnly) {
        const std::string path = ulvoFileCachingUtils::getTempFilename(m_source->fileName());
        copy = m_fileFactory->createFile(path, false);
        {
            std::unique_lock<std::shared_mutex> lock(m_accessLock);
            m_copy = copy;
        }
        qCInfo(log_ulvo_file_caching) << "Starting caching of file:" << qName(m_source) << ", at:" << qName(copy);
    }

    const CloseOnExit closer(*m_source, copy.get());
    const bool opened = m_source->open(ulvoFile::in | ulvoFile::binary)
        && (m_prefetchOnly || copy->open(ulvoFile::out | ulvoFile::binary));
    if (!opened) {
        std::unique_lock<std::shared_mutex> lock(m_accessLock);
        setStatus(Status::IDLE);
        return false;
    }

    std::vector<char> block(kBlockSize);
    for (;;) {
        if (m_source->eof()) {
            qCInfo(log_ulvo_file_caching) << "File cached:" << qName(m_source);
            std::unique_lock<std::shared_mutex> lock(m_accessLock);
            setStatus(m_prefetchOnly ? Status::IDLE : Status::CACHED);
            return true;
        }

        const auto started = std::chrono::steady_clock::now();
        const std::int64_t count = m_source->read(block.data(), kBlockSize);
        const auto readMs
            = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
        if (readMs > kSlowReadMs)
            pause(static_cast<int>(std::min<long long>(readMs * 10, kMaxThrottleMs)));

        // A read of nothing before the end would never finish the copy.
        if (count <= 0 || threadShouldStop())
            m_deletionRequested.store(true);
        else if (!m_prefetchOnly && copy->write(block.data(), count) != count)
            m_deletionRequested.store(true);

        if (m_deletionRequested.load()) {
            std::unique_lock<std::shared_mutex> lock(m_accessLock);
            setStatus(Status::IDLE);
            return false;
        }
    }
}

void ulvoFileCachingThread::deleteTempFileFromDisk()
{
    std::unique_lock<std::shared_mutex> lock(m_accessLock);
    // A user who opened again after the last close reads the finished copy:
    // it stays until that user closes too.
    if (m_users > 0 && status() == Status::CACHED)
        return;
    if (m_copy) {
        m_copy->close();
        if (m_copy->remove() != 0)
            qCCritical(log_ulvo_file_caching)
                << "Failed removing cached file! (original File:" << qName(m_source) << ")";
        m_copy.reset();
    }
    setStatus(Status::REMOVED);
}
