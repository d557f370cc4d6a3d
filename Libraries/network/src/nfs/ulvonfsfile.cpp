#include "network/nfs/ulvonfsfile.h"

#include "network/nfs/nfslogging.h"
#include "network/nfs/ulvonfs.h"
#include "network/nfs/ulvonfslock.h"

#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

using ulvoNfsMessages::Message;

namespace
{

using Clock = std::chrono::steady_clock;
constexpr std::int64_t kPage = ulvoNfsFile::kPageSize;

const char* statusName(ulvoNfsFile::Status status)
{
    switch (status) {
    case ulvoNfsFile::Uninitialized:
        return "ulvoNfsFile::Status::Uninitialized";
    case ulvoNfsFile::Closed:
        return "ulvoNfsFile::Status::Closed";
    case ulvoNfsFile::Open:
        return "ulvoNfsFile::Status::Open";
    case ulvoNfsFile::KeepAlive:
        return "ulvoNfsFile::Status::KeepAlive";
    }
    return "";
}

Message requestFor(ulvoNfsMessages::MessageType type, unsigned id)
{
    Message message;
    message.type = type;
    message.objectId = id;
    return message;
}

} // namespace

ulvoNfsFile::ulvoNfsFile(ulvoNfs& nfs, const ulvo::refptr<ulvoNfsHost>& peer,
    std::shared_ptr<ulvoUtils::PageCache> cache, const QUrl& url, unsigned id)
    : ulvoNfsObject(peer, id)
    , m_nfs(nfs)
    , m_url(url)
    , m_pageCache(std::move(cache))
    , m_cacheId(id)
    , m_lockFamily(std::make_unique<ulvoNfsLock>([this](ulvoFileLock::Level level) { return lock(level); }))
{
}

ulvoNfsFile::~ulvoNfsFile()
{
    // Only the pages this file cached: the peer's size is not trusted.
    if (m_pageCache)
        m_cachedPages.forEachRange([&](const ulvoSparseBitArray::Range& range) {
            for (std::uint64_t page = range.first; page <= range.second; ++page)
                m_pageCache->clearPage({ m_cacheId, page });
        });
    sendRelease();
}

bool ulvoNfsFile::sendRequest(Message message)
{
    const ulvo::refptr<ulvoNfsHost> peer = host();
    return peer && peer->writeMessageNonBlocking(message);
}

void ulvoNfsFile::sendRelease()
{
    if (isUnavailable())
        return;
    const ulvo::refptr<ulvoNfsHost> peer = host();
    if (peer && peer->isConnected())
        peer->writeMessageNonBlocking(requestFor(ulvoNfsMessages::eFileRelease, id()));
    else
        qCWarning(log_ulvo_nfs) << "void ulvoNfsFile::sendRelease()"
                                << "failed to send release request for file" << m_url.path(QUrl::FullyDecoded);
}

// --- opening ------------------------------------------------------------------

void ulvoNfsFile::sendFileRequest()
{
    Message request = requestFor(ulvoNfsMessages::eFileRequest, id());
    request.filePath = m_url.path(QUrl::FullyDecoded);
    if (!sendRequest(request))
        qCWarning(log_ulvo_nfs) << "void ulvoNfsFile::sendFileRequest()"
                                << "failed to send file request for" << m_url.path(QUrl::FullyDecoded);
}

ulvoNfsFile::Status ulvoNfsFile::waitForOpen(unsigned ms)
{
    if (isUnavailable())
        return status();
    const WaitBound bound = waitBound(qint64(ms));
    std::unique_lock<std::mutex> lock(m_fileMutex);
    while (m_status == Uninitialized) {
        lock.unlock();
        sendFileRequest();
        lock.lock();
        if (!bound.mayWait)
            break;
        auto step = Clock::now() + std::chrono::milliseconds(1000);
        if (bound.bounded)
            step = std::min(step, bound.deadline);
        if (m_statusCondition.wait_until(lock, step, [&] { return m_status != Uninitialized || isUnavailable(); }))
            break;
        if (bound.passed() || isUnavailable())
            break;
    }
    return m_status;
}

bool ulvoNfsFile::isOpen() const
{
    const std::lock_guard<std::mutex> lock(m_fileMutex);
    return m_status > 0;
}

ulvoNfsFile::Status ulvoNfsFile::status() const
{
    const std::lock_guard<std::mutex> lock(m_fileMutex);
    return m_status;
}

std::uint64_t ulvoNfsFile::sizeInBytes() const
{
    const std::lock_guard<std::mutex> lock(m_fileMutex);
    return m_fileSize;
}

void ulvoNfsFile::applyKeepAlive()
{
    const std::lock_guard<std::mutex> lock(m_fileMutex);
    m_keepAlive = true;
}

bool ulvoNfsFile::isReceiving() const
{
    const std::lock_guard<std::mutex> lock(m_fileMutex);
    return m_status == Open && !m_pendingPages.empty() && !isUnavailable();
}

// --- pages --------------------------------------------------------------------

void ulvoNfsFile::fillPage(ulvoUtils::PageCache::TPage* page, ulvoUtils::PageCache::PageRequestResult& result)
{
    using Result = ulvoUtils::PageCache::PageRequestResult;
    const auto started = Clock::now();
    const std::uint64_t index = ulvoUtils::PageCache::getPageKey(page).second;
    // A reused page still holds another page's bytes.
    std::memset(ulvoUtils::PageCache::getPageContent(page), 0, std::size_t(kPage));
    // On the main thread a fill gives up after ten seconds.
    const WaitBound bound = waitBound(10000);
    bool slow = false;
    {
        std::unique_lock<std::mutex> lock(m_fileMutex);
        m_cachedPages.add(index);
        if ((isUnavailable() && m_status == KeepAlive) || index * std::uint64_t(kPage) >= m_fileSize) {
            result = Result::Succeeded; // nothing to fetch: zeros
            return;
        }
        if (!host()) {
            result = Result::Failed;
            return;
        }
        // Come already, asked for ahead: no request, no wait.
        if (const auto ahead = m_aheadData.find(index); ahead != m_aheadData.end()) {
            unsigned char* content = ulvoUtils::PageCache::getPageContent(page);
            const int count = std::min<int>(ahead->second.size(), int(kPage));
            std::memcpy(content, ahead->second.constData(), std::size_t(count));
            m_aheadData.erase(ahead);
            result = Result::Succeeded;
            return;
        }
        PendingPage& pending = m_pendingPages[index];
        pending.page = page;
        bool ask = !m_pagesInFlight.contains(index);
        m_pagesInFlight.add(index);
        bool woken = false;
        for (int timeouts = 0; !pending.arrived && !isUnavailable();) {
            if (pending.resend) {
                // Its page changed while this fill waited: asked again.
                pending.resend = false;
                ask = true;
            }
            if (ask || (!woken && timeouts % 2 == 0 && timeouts > 0)) {
                Message request = requestFor(ulvoNfsMessages::eFileDataRequest, id());
                request.requestedPages.add(index);
                lock.unlock();
                sendRequest(request);
                m_dataRequests.fetch_add(1);
                m_pagesRequested.fetch_add(1);
                lock.lock();
                ask = false;
            }
            if (!bound.mayWait || bound.passed())
                break;
            // The answer may have come while the request went out.
            const auto start = Clock::now();
            const bool done
                = m_dataCondition.wait_until(lock, start + std::chrono::milliseconds(kWaitingTimeForDataRequest),
                    [&] { return pending.arrived || pending.resend || isUnavailable(); });
            woken = done || Clock::now() - start < std::chrono::milliseconds(kWaitingTimeForDataRequest);
            if (!woken)
                ++timeouts;
        }
        const bool arrived = pending.arrived;
        m_pendingPages.erase(index);
        m_pagesInFlight.remove(index);
        m_aheadAsked.remove(index);
        if (isUnavailable() && m_status != KeepAlive) {
            result = static_cast<Result>(-1);
            return;
        }
        result = arrived || m_status == KeepAlive ? Result::Succeeded : Result::Failed;
        slow = Clock::now() - started > std::chrono::milliseconds(250);
    }
    // A slow link is asked at a slower pace, without holding the file.
    if (slow)
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
}

bool ulvoNfsFile::fileDataReceived(const Message& message)
{
    if (m_status != Open || message.dataOffset < 0)
        return false;
    const std::uint64_t index = std::uint64_t(message.dataOffset / kPage);
    const auto pending = m_pendingPages.find(index);
    if (pending == m_pendingPages.end()) {
        // Asked for ahead: kept for its fill, its bytes shared with the
        // message; anything else no fill waits for is dropped.
        if (m_aheadAsked.contains(index)) {
            m_aheadAsked.remove(index);
            m_pagesInFlight.remove(index);
            if (m_aheadData.size() < kReadAheadPages)
                m_aheadData[index] = message.data.left(int(kPage));
        }
        return true;
    }
    m_aheadAsked.remove(index);
    if (pending->second.arrived)
        qWarning() << "Received already known page! (" << index << ")";
    const int count = std::min<int>(message.data.size(), int(kPage));
    unsigned char* content = ulvoUtils::PageCache::getPageContent(pending->second.page);
    std::memcpy(content, message.data.constData(), std::size_t(count));
    // Behind a short copy the page stays zero.
    std::memset(content + count, 0, std::size_t(kPage - count));
    pending->second.arrived = true;
    return true;
}

void ulvoNfsFile::removeBlocks(const ulvoSparseBitArray& pages)
{
    // What was asked for or came ahead of the change is forgotten: its
    // bytes may be the old ones.
    pages.forEachRange([&](const ulvoSparseBitArray::Range& range) {
        m_aheadData.erase(m_aheadData.lower_bound(range.first), m_aheadData.upper_bound(range.second));
        for (std::uint64_t page = range.first; page <= range.second && !m_aheadAsked.isEmpty(); ++page) {
            if (!m_aheadAsked.contains(page))
                continue;
            m_aheadAsked.remove(page);
            if (m_pendingPages.find(page) == m_pendingPages.end())
                m_pagesInFlight.remove(page);
        }
    });
    pages.forEachRange([&](const ulvoSparseBitArray::Range& range) {
        for (auto it = m_pendingPages.lower_bound(range.first); it != m_pendingPages.end() && it->first <= range.second;
             ++it) {
            it->second.arrived = false;
            it->second.resend = true;
        }
    });
    // Only the pages this file cached are cleared, however large the range.
    m_cachedPages.forEachRange([&](const ulvoSparseBitArray::Range& cached) {
        pages.forEachRange([&](const ulvoSparseBitArray::Range& range) {
            const std::uint64_t first = std::max(cached.first, range.first);
            const std::uint64_t last = std::min(cached.second, range.second);
            for (std::uint64_t page = first; page <= last && first <= last; ++page)
                m_pageCache->clearPage({ m_cacheId, page });
        });
    });
}

std::int32_t ulvoNfsFile::loadPagesFromCache(std::uint64_t first, std::uint64_t last, std::vector<PagePtr>& pages)
{
    for (std::uint64_t index = first; index <= last; ++index) {
        ulvoUtils::PageCache::PageRequestResult result = ulvoUtils::PageCache::Failed;
        PagePtr page = m_pageCache->getPage({ m_cacheId, index }, *this, result);
        if (result != ulvoUtils::PageCache::Succeeded || !page)
            return result == ulvoUtils::PageCache::Succeeded ? 0 : std::int32_t(result);
        pages.push_back(std::move(page));
    }
    return 1;
}

// --- reading and writing ------------------------------------------------------

void ulvoNfsFile::requestAhead(std::uint64_t first, std::uint64_t last)
{
    Message request = requestFor(ulvoNfsMessages::eFileDataRequest, id());
    {
        const std::lock_guard<std::mutex> lock(m_fileMutex);
        if (m_status != Open || isUnavailable() || m_fileSize == 0 || !m_pageCache)
            return;
        // What came for pages the reads have passed is not waited for.
        m_aheadData.erase(m_aheadData.begin(), m_aheadData.lower_bound(first));
        const std::uint64_t lastPage = (m_fileSize - 1) / std::uint64_t(kPage);
        const std::uint64_t end = std::min(lastPage, last + kReadAheadPages);
        std::uint64_t held = m_aheadAsked.count() + m_aheadData.size();
        for (std::uint64_t page = first; page <= end && held < kReadAheadPages; ++page) {
            if (m_pagesInFlight.contains(page) || m_aheadData.count(page) != 0)
                continue;
            if (m_pageCache->findInCache({ m_cacheId, page }))
                continue;
            request.requestedPages.add(page);
            m_aheadAsked.add(page);
            m_pagesInFlight.add(page);
            ++held;
        }
        if (request.requestedPages.isEmpty())
            return;
    }
    if (sendRequest(request)) {
        m_dataRequests.fetch_add(1);
        m_pagesRequested.fetch_add(request.requestedPages.count());
        return;
    }
    // Not sent: the fills ask for their pages themselves.
    const std::lock_guard<std::mutex> lock(m_fileMutex);
    request.requestedPages.forEachRange([&](const ulvoSparseBitArray::Range& range) {
        for (std::uint64_t page = range.first; page <= range.second; ++page) {
            m_aheadAsked.remove(page);
            if (m_pendingPages.find(page) == m_pendingPages.end())
                m_pagesInFlight.remove(page);
        }
    });
}

std::int64_t ulvoNfsFile::read(std::uint64_t offset, void* buffer, std::int64_t length)
{
    std::uint64_t end = 0;
    {
        const std::lock_guard<std::mutex> lock(m_fileMutex);
        if (m_status <= 0) {
            qCWarning(log_ulvo_nfs_remote_file) << "int64_t ulvoNfsFile::read(uint64_t, void *, int64_t)"
                                                << ", status:" << statusName(m_status);
            return -1;
        }
        if (length <= 0 || offset >= m_fileSize)
            return 0;
        end = std::min<std::uint64_t>(offset + std::uint64_t(length), m_fileSize);
    }
    requestAhead(offset / kPage, (end - 1) / kPage);
    std::vector<PagePtr> pages;
    const std::int32_t loaded = loadPagesFromCache(offset / kPage, (end - 1) / kPage, pages);
    if (loaded != 1)
        return loaded;
    const std::lock_guard<std::mutex> lock(m_fileMutex);
    if (isUnavailable() && m_status != KeepAlive)
        return -1;
    auto* out = static_cast<unsigned char*>(buffer);
    for (std::uint64_t at = offset; at < end;) {
        const std::uint64_t index = at / kPage;
        const std::uint64_t within = at % kPage;
        const std::uint64_t count = std::min<std::uint64_t>(std::uint64_t(kPage) - within, end - at);
        std::memcpy(out, ulvoUtils::PageCache::getPageContent(pages[index - offset / kPage]) + within, count);
        out += count;
        at += count;
    }
    return std::int64_t(end - offset);
}

std::int64_t ulvoNfsFile::write(std::uint64_t offset, const void* buffer, std::int64_t length)
{
    {
        const std::lock_guard<std::mutex> lock(m_fileMutex);
        if (m_status <= 0) {
            qCWarning(log_ulvo_nfs_remote_file) << "int64_t ulvoNfsFile::write(uint64_t, const void *, int64_t)"
                                                << ", status:" << statusName(m_status);
            return -1;
        }
    }
    if (length <= 0)
        return 0;
    // A peer takes offsets as signed 64-bit numbers below its page limit.
    if (offset >= ulvoNfsMessages::kPageLimit * std::uint64_t(kPage)
        || std::uint64_t(length) > ulvoNfsMessages::kPageLimit * std::uint64_t(kPage) - offset) {
        qCWarning(log_ulvo_nfs_remote_file) << "Refused a write of" << length << "bytes at" << offset
                                            << "past the last offset of" << m_url.path(QUrl::FullyDecoded);
        return -1;
    }
    const std::uint64_t first = offset / kPage;
    const std::uint64_t last = (offset + std::uint64_t(length) - 1) / kPage;
    std::vector<PagePtr> pages;
    const std::int32_t loaded = loadPagesFromCache(first, last, pages);
    if (loaded != 1)
        return loaded;
    const std::lock_guard<std::mutex> lock(m_fileMutex);
    if (isUnavailable())
        return -1;
    const auto* in = static_cast<const unsigned char*>(buffer);
    const std::uint64_t end = offset + std::uint64_t(length);
    for (std::uint64_t at = offset; at < end;) {
        const std::uint64_t within = at % kPage;
        const std::uint64_t count = std::min<std::uint64_t>(std::uint64_t(kPage) - within, end - at);
        std::memcpy(ulvoUtils::PageCache::getPageContent(pages[at / kPage - first]) + within, in, count);
        in += count;
        at += count;
    }
    m_fileSize = std::max(m_fileSize, end);
    for (PagePtr& page : pages)
        m_dirtyPages.push_back(std::move(page));
    return length;
}

int ulvoNfsFile::sync()
{
    // One sync at a time, from its requests to its answer.
    const std::lock_guard<std::mutex> turn(m_syncTurn);
    const WaitBound bound = waitBound(kSyncWaitMs);
    std::uint64_t asked = 0;
    {
        const std::lock_guard<std::mutex> lock(m_fileMutex);
        if (m_status <= 0 || isUnavailable()) {
            qCWarning(log_ulvo_nfs_remote_file) << "int ulvoNfsFile::sync()"
                                                << ", status:" << statusName(m_status);
            return -1;
        }
        const ulvo::refptr<ulvoNfsHost> peer = host();
        if (!peer)
            return -1;
        ulvoSparseBitArray sent;
        for (const PagePtr& page : m_dirtyPages) {
            const std::uint64_t index = ulvoUtils::PageCache::getPageKey(page).second;
            const std::uint64_t offset = index * std::uint64_t(kPage);
            const std::uint64_t count
                = std::min<std::uint64_t>(std::uint64_t(kPage), m_fileSize - std::min(m_fileSize, offset));
            Message request = requestFor(ulvoNfsMessages::eFileWriteRequest, id());
            request.dataOffset = qint64(offset);
            request.data
                = QByteArray(reinterpret_cast<const char*>(ulvoUtils::PageCache::getPageContent(page)), int(count));
            peer->writeMessageNonBlocking(request);
            sent.add(index);
        }
        m_dirtyPages.clear();
        {
            const std::lock_guard<std::mutex> state(m_syncMutex);
            m_syncPages = sent;
            m_syncRefused = false;
            m_syncFileSize = -1;
        }
        if (!peer->writeMessageNonBlocking(requestFor(ulvoNfsMessages::eFileSyncRequest, id())))
            return -1;
        // Every peer answers an info request, after what it said of the sync.
        // Counted before it goes, so that a quick answer is not dropped.
        Message info = requestFor(ulvoNfsMessages::eInfoRequest, id());
        info.infoPath = m_url.path(QUrl::FullyDecoded);
        {
            const std::lock_guard<std::mutex> state(m_syncMutex);
            asked = ++m_syncInfoAsked;
        }
        if (!peer->writeMessageNonBlocking(info)) {
            // Not sent: no answer is owed to it.
            const std::lock_guard<std::mutex> state(m_syncMutex);
            --m_syncInfoAsked;
            return -1;
        }
    }
    // On the exchange thread the answer cannot come while this waits.
    if (!bound.mayWait)
        return -1;
    std::unique_lock<std::mutex> state(m_syncMutex);
    // Bounded on every thread: a peer that never answers fails the sync.
    const bool answered = m_syncCondition.wait_until(state, Clock::now() + std::chrono::milliseconds(kSyncWaitMs), [&] {
        return m_syncInfoAnswers >= asked || isUnavailable();
    }) && m_syncInfoAnswers >= asked;
    const bool refused = m_syncRefused;
    const std::int64_t size = m_syncFileSize;
    m_syncPages = ulvoSparseBitArray();
    state.unlock();
    if (answered && !refused)
        return 0;
    if (refused && size >= 0) {
        // The notice took back the refused pages; the size is the file's.
        const std::lock_guard<std::mutex> lock(m_fileMutex);
        m_fileSize = std::uint64_t(size);
    }
    qCWarning(log_ulvo_nfs_remote_file).noquote()
        << (refused ? "The peer refused the sync of" : "The peer did not answer the sync of")
        << m_url.path(QUrl::FullyDecoded);
    return -1;
}

// --- truncation, deletion, locks ----------------------------------------------

bool ulvoNfsFile::truncate(std::int64_t size)
{
    {
        const std::lock_guard<std::mutex> lock(m_fileMutex);
        if (m_truncating)
            return false;
        m_truncating = true;
    }
    const auto done = [this](bool result) {
        const std::lock_guard<std::mutex> lock(m_fileMutex);
        m_truncating = false;
        return result;
    };
    if (status() <= 0 || isUnavailable() || size < 0) {
        qCWarning(log_ulvo_nfs_remote_file) << "bool ulvoNfsFile::truncate(int64_t)"
                                            << ", status:" << statusName(status());
        return done(false);
    }
    const WaitBound bound = waitBound(10000);
    {
        std::unique_lock<std::mutex> lock(m_truncateMutex);
        m_truncateAnswered = false;
        m_truncateSucceeded = false;
        Message request = requestFor(ulvoNfsMessages::eFileTruncateRequest, id());
        request.truncateSize = size;
        if (!sendRequest(request)) {
            qCWarning(log_ulvo_nfs) << "bool ulvoNfsFile::sendTruncateRequest(int64_t)"
                                    << "failed to send truncate request:" << m_url.path(QUrl::FullyDecoded);
            return done(false);
        }
        if (!bound.mayWait)
            return done(false);
        const auto answered = [&] { return m_truncateAnswered || isUnavailable(); };
        if (bound.bounded)
            m_truncateCondition.wait_until(lock, bound.deadline, answered);
        else
            m_truncateCondition.wait(lock, answered);
        if (!m_truncateSucceeded || isUnavailable())
            return done(false);
    }
    const std::lock_guard<std::mutex> lock(m_fileMutex);
    m_dirtyPages.erase(std::remove_if(m_dirtyPages.begin(), m_dirtyPages.end(),
                           [&](const PagePtr& page) {
                               return ulvoUtils::PageCache::getPageKey(page).second * std::uint64_t(kPage)
                                   >= m_fileSize;
                           }),
        m_dirtyPages.end());
    m_truncating = false;
    return m_fileSize == std::uint64_t(size);
}

bool ulvoNfsFile::deleteFile()
{
    if (isUnavailable()) {
        qCCritical(log_ulvo_nfs_remote_file) << "bool ulvoNfsFile::deleteFile()"
                                             << ", status:" << statusName(status());
        return false;
    }
    if (hasOpenedFileAdapter()) {
        qCWarning(log_ulvo_nfs_remote_file) << "bool ulvoNfsFile::deleteFile()"
                                            << ", the file is open:" << m_url.path(QUrl::FullyDecoded);
        return false;
    }
    const WaitBound bound = waitBound(1000);
    {
        std::unique_lock<std::mutex> lock(m_deleteMutex);
        m_deleteAnswered = false;
        m_deleteSucceeded = false;
        if (!sendRequest(requestFor(ulvoNfsMessages::eFileDeleteRequest, id())) || !bound.mayWait)
            return false;
        if (!m_deleteCondition.wait_for(lock, std::chrono::milliseconds(1000), [&] { return m_deleteAnswered; })) {
            qCCritical(log_ulvo_nfs_remote_file)
                << "bool ulvoNfsFile::deleteFile()"
                << ", we do not want to wait longer than a second. status:" << statusName(status());
            return false;
        }
        if (!m_deleteSucceeded)
            return false;
    }
    setIsUnavailable();
    qDebug() << "File" << m_url << "closed because it was deleted";
    const std::lock_guard<std::mutex> lock(m_fileMutex);
    m_status = Closed;
    return true;
}

ulvoFileLock::LockResult ulvoNfsFile::lock(ulvoFileLock::Level level)
{
    using Result = ulvoFileLock::LockResult;
    if (isUnavailable()) {
        // Nothing can be asked: only what needs no peer succeeds.
        const bool keptAlive = status() == KeepAlive;
        return level == ulvoFileLock::Level::NONE || (keptAlive && level == ulvoFileLock::Level::SHARED)
            ? Result::SUCCESS
            : Result::FAILED;
    }
    if (status() <= 0)
        qCWarning(log_ulvo_nfs_remote_file) << "ulvoFileLock::LockResult ulvoNfsFile::lock(ulvoFileLock::Level)"
                                            << ", status:" << statusName(status());
    std::unique_lock<std::mutex> lock(m_lockMutex);
    const ulvo::refptr<ulvoNfsHost> peer = host();
    if (!peer) {
        qCWarning(log_ulvo_nfs_remote_file) << "Lock failed because no Host available:";
        return Result::FAILED;
    }
    const WaitBound bound = waitBound(3000);
    const std::uint64_t answersBefore = m_lockAnswers;
    if (bound.mayWait)
        ++m_lockRequests;
    for (int attempt = 0; attempt < 3 && bound.mayWait; ++attempt) {
        Message request = requestFor(ulvoNfsMessages::eFileLockRequest, id());
        request.lockLevel = qint32(level);
        if (status() > 0)
            peer->writeMessageNonBlocking(request);
        if (m_lockCondition.wait_for(lock, std::chrono::milliseconds(1000),
                [&] { return m_lockAnswers != answersBefore || isUnavailable(); }))
            break;
        if (isUnavailable())
            break;
        if (attempt == 2)
            qCCritical(log_ulvo_nfs_remote_file) << "ulvoFileLock::LockResult ulvoNfsFile::lock(ulvoFileLock::Level)"
                                                 << "lock failed";
    }
    if (isUnavailable())
        return level == ulvoFileLock::Level::NONE ? Result::SUCCESS : Result::FAILED;
    return m_lastLockLevel == level && m_lastLockResult == Result::SUCCESS ? Result::SUCCESS : Result::BUSY;
}

// --- answers ------------------------------------------------------------------

void ulvoNfsFile::answer(
    std::mutex& mutex, std::condition_variable& condition, bool& answered, bool& succeeded, bool success)
{
    {
        const std::lock_guard<std::mutex> lock(mutex);
        succeeded = success;
        answered = true;
    }
    condition.notify_all();
}

void ulvoNfsFile::syncNoticeReceived(const ulvoSparseBitArray& pages)
{
    const std::lock_guard<std::mutex> lock(m_syncMutex);
    m_syncPages.forEachRange([&](const ulvoSparseBitArray::Range& range) {
        for (std::uint64_t page = range.first; page <= range.second && !m_syncRefused; ++page)
            m_syncRefused = pages.contains(page);
    });
}

void ulvoNfsFile::syncInfoReceived(const Message& message)
{
    {
        const std::lock_guard<std::mutex> lock(m_syncMutex);
        // Only answers to syncs' requests count; a stray one is dropped.
        if (m_syncInfoAnswers >= m_syncInfoAsked)
            return;
        ++m_syncInfoAnswers;
        m_syncFileSize = message.exists && !message.isDir && message.size >= 0 ? message.size : -1;
    }
    m_syncCondition.notify_all();
}

void ulvoNfsFile::messageReceived(const Message& message)
{
    switch (message.type) {
    case ulvoNfsMessages::eFileInfo:
        if (message.fileFlags != 0 && message.fileSize >= 0) {
            {
                const std::lock_guard<std::mutex> lock(m_fileMutex);
                m_fileSize = std::uint64_t(message.fileSize);
                m_status = Open;
            }
            m_statusCondition.notify_all();
        } else {
            setIsUnavailable();
        }
        return;
    case ulvoNfsMessages::eFileData: {
        bool taken = false;
        {
            const std::lock_guard<std::mutex> lock(m_fileMutex);
            taken = fileDataReceived(message);
        }
        if (taken) {
            m_dataCondition.notify_all();
            m_statusCondition.notify_all();
        }
        return;
    }
    case ulvoNfsMessages::eFileDataInvalid: {
        const std::lock_guard<std::mutex> lock(m_fileMutex);
        removeBlocks(message.invalidPages);
        if (message.newSize >= 0)
            m_fileSize = std::uint64_t(message.newSize);
    }
        syncNoticeReceived(message.invalidPages);
        m_nfs.fileChangedRemotely(m_url.path(QUrl::FullyDecoded));
        m_dataCondition.notify_all();
        m_statusCondition.notify_all();
        return;
    case ulvoNfsMessages::eFileLockResponse: {
        {
            const std::lock_guard<std::mutex> lock(m_lockMutex);
            m_lastLockResult = message.lockResult;
            m_lastLockLevel = ulvoFileLock::Level(message.lockLevel);
            ++m_lockAnswers;
        }
        m_lockCondition.notify_one();
        return;
    }
    case ulvoNfsMessages::eObjectUnavailable:
        setIsUnavailable();
        return;
    case ulvoNfsMessages::eFileTruncateResponse: {
        {
            const std::lock_guard<std::mutex> fileLock(m_fileMutex);
            if (message.truncatedSize >= 0)
                m_fileSize = std::uint64_t(message.truncatedSize);
        }
        answer(m_truncateMutex, m_truncateCondition, m_truncateAnswered, m_truncateSucceeded, message.truncateSuccess);
        return;
    }
    case ulvoNfsMessages::eInfo:
        syncInfoReceived(message);
        return;
    case ulvoNfsMessages::eFileDeleteResponse:
        answer(m_deleteMutex, m_deleteCondition, m_deleteAnswered, m_deleteSucceeded, message.deleteSuccess);
        return;
    default:
        return;
    }
}

void ulvoNfsFile::setIsUnavailable()
{
    {
        const std::lock_guard<std::mutex> lock(m_fileMutex);
        m_dirtyPages.clear();
        if (m_status != Closed || m_keepAlive)
            m_status = m_keepAlive ? KeepAlive : Closed;
        qCDebug(log_ulvo_nfs) << "File" << m_url << "closed because setIsUnavailable";
    }
    ulvoNfsObject::setIsUnavailable();
    // Each taken, so that a waiter between its test and its wait is not missed.
    {
        const std::lock_guard<std::mutex> lock(m_fileMutex);
    }
    m_dataCondition.notify_all();
    m_statusCondition.notify_all();
    {
        const std::lock_guard<std::mutex> lock(m_lockMutex);
    }
    m_lockCondition.notify_all();
    {
        const std::lock_guard<std::mutex> lock(m_truncateMutex);
    }
    m_truncateCondition.notify_all();
    {
        const std::lock_guard<std::mutex> lock(m_syncMutex);
    }
    m_syncCondition.notify_all();
}
