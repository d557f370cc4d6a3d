#pragma once
// A file of a peer. Its contents live in 4096-byte pages of the service's
// page cache, which the file fills: a missing page costs one eFileDataRequest
// and its eFileData. A read asks in one request for the pages it needs that
// are missing and for those of a window ahead of it (kReadAheadPages), so a
// sequential read keeps that many pages in flight instead of waiting for
// each; a page that comes before its fill asks for it is kept (its bytes
// shared with the message, at most kReadAheadPages of them) until the fill
// takes it, and is forgotten once the reads have passed it or it changed
// at the peer. Reads copy out of cached pages; writes copy into them
// (fetching a page first when it lies inside the file) and mark them dirty;
// sync sends the dirty pages, eFileSyncRequest and then an eInfoRequest of
// the file, and waits for its eInfo: the peer handles a connection's
// requests in order, so a refusal notice of the sync (the eFileDataInvalid
// of the refused pages, sent when a write past the peer's limit refuses the
// whole sync) has come by then. A refused sync fails for its caller; the
// notice and the answer's size make the copy here the file's again, so the
// next writes start from the file as it is. Truncation, deletion and locks
// are asked of the peer and waited for. A keep-alive file stays
// readable from the cache once its peer has gone.
//
// Waits run on the callers' threads, never on the exchange thread (there
// they give up at once), and at a fixed pace: fills in steps of 500 ms
// (asking again every second step), opening and deletion in steps of 1000 ms,
// locks in three attempts of 1000 ms, syncs and truncations up to 10 s. A
// fill that took longer than 250 ms pauses 250 ms after it let go of the
// file, so a slow link is asked at a slower pace without stalling the other
// users of the file.
//
// The peer's word is not trusted: a page reused from the cache is zeroed
// before it is filled and behind a short copy, so no bytes of another page
// reach a reader or the peer; a release clears only the pages this file
// cached.

#include "network/nfs/ulvonfsobject.h"
#include "network/nfs/ulvosparsebitarray.h"

#include "ulvo/filelock.h"
#include "ulvo/pagecache.h"

#include <QByteArray>
#include <QUrl>

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class ulvoNfs;
class ulvoNfsLock;

class ulvoNfsFile : public ulvoNfsObject, private ulvoUtils::IPageFiller
{
    Q_OBJECT
public:
    enum Status : std::int32_t { Uninitialized = -1, Closed = 0, Open = 1, KeepAlive = 2 };
    static constexpr std::int64_t kPageSize = 4096;
    // The longest single wait of a fill for its page.
    static constexpr int kWaitingTimeForDataRequest = 500;
    // How long a sync waits for the answer to its info request, on any thread.
    static constexpr int kSyncWaitMs = 10000;
    // Pages a read asks for ahead of its own and keeps in flight.
    static constexpr std::uint64_t kReadAheadPages = 256;

    ulvoNfsFile(ulvoNfs& nfs, const ulvo::refptr<ulvoNfsHost>& peer, std::shared_ptr<ulvoUtils::PageCache> cache,
        const QUrl& url, unsigned id);
    // Clears the pages it cached and releases the file at the peer.
    ~ulvoNfsFile() override;

    const QUrl& url() const { return m_url; }
    // Asks the peer to open the file, once a second until it answers (on
    // the main thread at most `ms`); the status then.
    Status waitForOpen(unsigned ms);
    void sendFileRequest();
    bool isOpen() const;
    Status status() const;
    std::uint64_t sizeInBytes() const;

    // The bytes read (0 at or beyond the end), -1 when the file is not open
    // or became unavailable.
    std::int64_t read(std::uint64_t offset, void* buffer, std::int64_t length);
    // `length`, 0 for nothing, -1 when not open or unavailable, or when the
    // bytes would end past the last offset a peer can be asked for. Kept
    // here until sync.
    std::int64_t write(std::uint64_t offset, const void* buffer, std::int64_t length);
    // 0 once the peer answered the info request behind the sync with no
    // refusal of its pages before it; -1 when it refused them (the copy
    // here is then the file's), did not answer within 10 s, or the file is
    // not open.
    int sync();
    bool truncate(std::int64_t size);
    // False, and nothing asked of the peer, while an adapter of this file
    // has it open (another user, SQLite's own handle of a database among them).
    bool deleteFile();
    // The adapters over this file tell it when they open and close it.
    void adapterOpened() { m_openAdapters.fetch_add(1); }
    void adapterClosed() { m_openAdapters.fetch_sub(1); }
    bool hasOpenedFileAdapter() const { return m_openAdapters.load() > 0; }
    ulvoFileLock::LockResult lock(ulvoFileLock::Level level);
    void applyKeepAlive();
    // Data requests sent so far (for tools and tests).
    std::uint64_t dataRequestsSent() const { return m_dataRequests.load(); }
    // Pages those requests asked for.
    std::uint64_t pagesRequested() const { return m_pagesRequested.load(); }
    // Lock levels asked of the peer so far (for tools and tests).
    std::uint64_t lockRequestsSent() const { return m_lockRequests.load(); }
    // The levels of this file's adapters (ulvoNfsFileAdapter), which ask
    // the peer through lock().
    ulvoNfsLock& lockFamily() { return *m_lockFamily; }

    bool isReceiving() const override;
    void messageReceived(const ulvoNfsMessages::Message& message) override;
    void setIsUnavailable() override;

private:
    using PagePtr = ulvoUtils::PageCache::PagePtr;

    void fillPage(ulvoUtils::PageCache::TPage* page, ulvoUtils::PageCache::PageRequestResult& result) override;
    // With m_fileMutex held.
    bool fileDataReceived(const ulvoNfsMessages::Message& message);
    void removeBlocks(const ulvoSparseBitArray& pages);
    // A notice of changed pages during a sync: one it sent was refused.
    void syncNoticeReceived(const ulvoSparseBitArray& pages);
    // The answer to a sync's info request.
    void syncInfoReceived(const ulvoNfsMessages::Message& message);
    std::int32_t loadPagesFromCache(std::uint64_t first, std::uint64_t last, std::vector<PagePtr>& pages);
    bool sendRequest(ulvoNfsMessages::Message message);
    // Asks in one request for the missing pages of [first, last] and of the
    // window after it that are neither cached, asked for nor come.
    void requestAhead(std::uint64_t first, std::uint64_t last);
    void sendRelease();

    ulvoNfs& m_nfs;
    const QUrl m_url;
    const std::shared_ptr<ulvoUtils::PageCache> m_pageCache;
    const std::uint64_t m_cacheId;

    mutable std::mutex m_fileMutex; // guards everything up to the conditions
    Status m_status = Uninitialized;
    std::uint64_t m_fileSize = 0;
    bool m_keepAlive = false;
    bool m_truncating = false;
    ulvoSparseBitArray m_pagesInFlight;
    // The pages this file put into the cache.
    ulvoSparseBitArray m_cachedPages;
    std::vector<PagePtr> m_dirtyPages;
    // The page a waiting fill fills: whether its data came, and whether it
    // was invalidated meanwhile (the fill then asks again).
    struct PendingPage {
        ulvoUtils::PageCache::TPage* page = nullptr;
        bool arrived = false;
        bool resend = false;
    };
    std::map<std::uint64_t, PendingPage> m_pendingPages;
    // Pages asked for ahead of their fills, not come yet; those come, with
    // their bytes, waiting for their fills.
    ulvoSparseBitArray m_aheadAsked;
    std::map<std::uint64_t, QByteArray> m_aheadData;
    std::condition_variable m_statusCondition;
    std::condition_variable m_dataCondition;

    std::mutex m_lockMutex; // lock requests, one at a time
    std::condition_variable m_lockCondition;
    std::uint64_t m_lockAnswers = 0;
    ulvoFileLock::Level m_lastLockLevel = ulvoFileLock::Level::NONE;
    ulvoFileLock::LockResult m_lastLockResult = ulvoFileLock::LockResult::SUCCESS;

    std::mutex m_deleteMutex;
    std::condition_variable m_deleteCondition;
    bool m_deleteAnswered = false;
    bool m_deleteSucceeded = false;

    // Hands a peer's answer to the call that waits for it.
    static void answer(
        std::mutex& mutex, std::condition_variable& condition, bool& answered, bool& succeeded, bool success);

    std::mutex m_syncTurn; // syncs, one at a time, each to its answer
    std::mutex m_syncMutex; // guards the sync's state below
    std::condition_variable m_syncCondition;
    // The pages the running sync sent; a notice that names one refused it.
    ulvoSparseBitArray m_syncPages;
    bool m_syncRefused = false;
    // Info requests sent by syncs and their answers: answers come in order,
    // so the sync that sent the n-th request has its answer at n answers.
    std::uint64_t m_syncInfoAsked = 0;
    std::uint64_t m_syncInfoAnswers = 0;
    std::int64_t m_syncFileSize = -1;

    std::mutex m_truncateMutex;
    std::condition_variable m_truncateCondition;
    bool m_truncateAnswered = false;
    bool m_truncateSucceeded = false;

    std::atomic<int> m_openAdapters { 0 };
    std::atomic<std::uint64_t> m_dataRequests { 0 };
    std::atomic<std::uint64_t> m_pagesRequested { 0 };
    std::atomic<std::uint64_t> m_lockRequests { 0 };
    const std::unique_ptr<ulvoNfsLock> m_lockFamily;
};
