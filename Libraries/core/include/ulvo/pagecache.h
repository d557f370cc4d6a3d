#pragma once
// A bounded, thread-safe cache of 4096-byte pages of file content, shared by
// all files of one owner. A miss hands a free page to the caller's filler;
// requests for a page in fill wait for it. A full cache recycles a randomly
// chosen page that nobody holds.

#include "ulvo/refcounted.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>

namespace ulvoUtils
{

class PageCache;

class IPageFiller;

using PageKey = std::pair<std::uint64_t, std::uint64_t>;

// One page; never moves while its cache lives.
struct PageCacheTPage {
    PageKey key { 0, 0 };
    unsigned char content[4096] = {};
    // Holders; add-reference and release only count (0 never deletes).
    std::atomic<std::int32_t> refCount { 0 };
};

inline void intrusive_ptr_add_ref(PageCacheTPage* page) noexcept
{
    page->refCount.fetch_add(1, std::memory_order_relaxed);
}

inline void intrusive_ptr_release(PageCacheTPage* page) noexcept
{
    page->refCount.fetch_sub(1, std::memory_order_acq_rel);
}

class PageCache
{
public:
    using TPage = PageCacheTPage;
    using PagePtr = ulvo::refptr<TPage>;

    enum PageRequestResult : std::int32_t { Failed = 0, Succeeded = 1 };

    // Length of one wait for a page in fill, in milliseconds.
    static constexpr int kPageFillRunoutTime = 1000;

    PageCache(unsigned long long size, int seed);
    PageCache(const PageCache&) = delete;
    PageCache& operator=(const PageCache&) = delete;

    static constexpr std::size_t pageSize() noexcept { return 4096; }

    static const PageKey& getPageKey(const TPage* page) noexcept { return page->key; }
    static const PageKey& getPageKey(const PagePtr& page) noexcept { return page->key; }
    static unsigned char* getPageContent(TPage* page) noexcept { return page->content; }
    static unsigned char* getPageContent(const PagePtr& page) noexcept { return page->content; }
    static std::atomic<std::int32_t>* getRefCount(TPage* page) noexcept { return &page->refCount; }
    static std::atomic<std::int32_t>* getRefCount(const PagePtr& page) noexcept { return &page->refCount; }

    // The page of the key, held for the caller; null with Failed when no
    // page could be had or its fill failed (the page then goes back to the
    // free pages and the next request fills it anew).
    PagePtr getPage(const PageKey& key, IPageFiller& filler, PageRequestResult& result);

    // Forget the page of a key; it is reused once nobody holds it.
    void clearPage(const PageKey& key);
    void clearPage(const PagePtr& page);

    // The cached page of the key, held for the caller, or null; never fills.
    PagePtr findInCache(const PageKey& key);

    // The counters as text; resets all but the replace fallbacks.
    std::string getStatistics();

    std::uint64_t maxPageCount() const noexcept { return m_maxPages; }

private:
    struct KeyHash {
        std::size_t operator()(const PageKey& key) const noexcept
        {
            // Cantor pairing.
            const std::uint64_t a = key.first;
            const std::uint64_t b = key.second;
            return static_cast<std::size_t>(b + (a + b) * (a + b + 1) / 2);
        }
    };

    // All with the lock held.
    TPage* getPageToFill();
    TPage* getNewPage();
    TPage* getPageToReplace();

    const std::uint64_t m_maxPages;
    std::deque<TPage> m_pages;
    std::unordered_map<PageKey, TPage*, KeyHash> m_pageMap;
    std::deque<TPage*> m_cleared;
    std::set<PageKey> m_keysInFill;
    std::condition_variable m_fillSignal;
    std::mt19937 m_random;
    std::uniform_real_distribution<double> m_distribution { 0.0, 1.0 };
    std::mutex m_mutex;
    std::int32_t m_fails = 0;
    std::int32_t m_misses = 0;
    std::int32_t m_waitsForFill = 0;
    std::int32_t m_hits = 0;
    std::int32_t m_replaceFallbacks = 0;
};

// Fetches the content of a page (called without the cache's lock): writes
// its 4096 bytes and sets the result to Succeeded or Failed.
class IPageFiller
{
public:
    virtual ~IPageFiller() = default;
    virtual void fillPage(PageCache::TPage* page, PageCache::PageRequestResult& result) = 0;
};

// Fills pages from a local file: key.second is the page number, key.first
// is not looked at. A page past the end fails; the last page is padded with
// zeros. Fills of several threads run in parallel.
class LocalFilePageFiller : public IPageFiller
{
public:
    explicit LocalFilePageFiller(const std::string& path);
    ~LocalFilePageFiller() override;
    LocalFilePageFiller(const LocalFilePageFiller&) = delete;
    LocalFilePageFiller& operator=(const LocalFilePageFiller&) = delete;

    bool isOpen() const noexcept { return m_fd >= 0; }
    void fillPage(PageCache::TPage* page, PageCache::PageRequestResult& result) override;

private:
    int m_fd = -1;
};

} // namespace ulvoUtils
