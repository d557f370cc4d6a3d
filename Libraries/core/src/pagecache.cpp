#include "ulvo/pagecache.h"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>

#include <fcntl.h>
#include <unistd.h>

namespace ulvoUtils
{

PageCache::PageCache(unsigned long long size, int seed)
    : m_maxPages(size >> 12)
    , m_random(static_cast<std::mt19937::result_type>(seed))
{
    m_pageMap.max_load_factor(1.0f);
}

PageCache::PagePtr PageCache::getPage(const PageKey& key, IPageFiller& filler, PageRequestResult& result)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (m_keysInFill.count(key) != 0) {
        m_fillSignal.wait_until(
            lock, std::chrono::steady_clock::now() + std::chrono::milliseconds(kPageFillRunoutTime));
        ++m_waitsForFill;
    }

    const auto found = m_pageMap.find(key);
    if (found != m_pageMap.end()) {
        ++m_hits;
        result = Succeeded;
        return PagePtr(found->second);
    }

    ++m_misses;
    TPage* page = getPageToFill(); // holds one count for the caller
    if (!page) {
        ++m_fails;
        result = Failed;
        return {};
    }
    page->key = key;
    m_keysInFill.insert(key);
    ++m_waitsForFill;

    // The fill runs without the lock; whatever way it ends, its key leaves
    // the keys in fill and the waiters are woken.
    const auto endFill = [&] {
        --m_waitsForFill;
        m_keysInFill.erase(key);
        m_fillSignal.notify_all();
    };
    const auto giveBack = [&] {
        // Back to the free pages; reused only once nobody holds it.
        page->refCount.fetch_sub(1, std::memory_order_acq_rel);
        m_cleared.push_back(page);
    };

    lock.unlock();
    result = Failed;
    try {
        filler.fillPage(page, result);
    } catch (...) {
        lock.lock();
        endFill();
        giveBack();
        throw;
    }
    lock.lock();
    endFill();

    if (result != Succeeded) {
        giveBack();
        return {};
    }
    if (!m_pageMap.emplace(key, page).second)
        m_cleared.push_back(page); // the map keeps its entry; this one is freed once released
    return PagePtr(page, false);
}

PageCache::TPage* PageCache::getPageToFill()
{
    // The most recently cleared page first, skipping pages still held.
    for (auto it = m_cleared.rbegin(); it != m_cleared.rend(); ++it) {
        TPage* page = *it;
        if (page->refCount.load(std::memory_order_acquire) == 0) {
            m_cleared.erase(std::next(it).base());
            page->refCount.fetch_add(1, std::memory_order_relaxed);
            return page;
        }
    }
    if (m_pages.size() < m_maxPages)
        return getNewPage();
    return getPageToReplace();
}

PageCache::TPage* PageCache::getNewPage()
{
    TPage& page = m_pages.emplace_back();
    page.refCount.store(1, std::memory_order_relaxed);
    return &page;
}

PageCache::TPage* PageCache::getPageToReplace()
{
    if (m_pageMap.empty())
        return nullptr;

    // A random start point among the hash buckets, then onwards (wrapping
    // round) to the first page nobody holds: no ordering structure, and no
    // walk over the entries before the start point.
    const double u = m_distribution(m_random);
    const std::size_t buckets = m_pageMap.bucket_count();
    const std::size_t start = std::min<std::size_t>(static_cast<std::size_t>(std::floor(buckets * u)), buckets - 1);

    // Holders take counts only under the lock, so a page at 0 stays unheld.
    for (std::size_t step = 0; step < buckets; ++step) {
        const std::size_t bucket = start + step < buckets ? start + step : start + step - buckets;
        for (auto it = m_pageMap.begin(bucket); it != m_pageMap.end(bucket); ++it) {
            TPage* page = it->second;
            if (page->refCount.load(std::memory_order_acquire) != 0)
                continue;
            if (bucket < start)
                ++m_replaceFallbacks; // nothing free from the start point to the end
            page->refCount.fetch_add(1, std::memory_order_relaxed);
            m_pageMap.erase(page->key);
            return page;
        }
    }
    return nullptr;
}

void PageCache::clearPage(const PageKey& key)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    const auto found = m_pageMap.find(key);
    if (found == m_pageMap.end())
        return;
    m_cleared.push_back(found->second);
    m_pageMap.erase(found);
}

void PageCache::clearPage(const PagePtr& page)
{
    if (page)
        clearPage(page->key);
}

PageCache::PagePtr PageCache::findInCache(const PageKey& key)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    const auto found = m_pageMap.find(key);
    return found == m_pageMap.end() ? PagePtr() : PagePtr(found->second);
}

std::string PageCache::getStatistics()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    std::size_t used = 0;
    for (const auto& entry : m_pageMap) {
        if (entry.second->refCount.load(std::memory_order_acquire) > 0)
            ++used;
    }
    std::string text;
    text += "Max Size/Pages:" + std::to_string(m_maxPages / 256) + "mb / " + std::to_string(m_maxPages) + "\n";
    text += "Allocated:" + std::to_string(m_pages.size()) + "\n";
    text += "Filled pages:" + std::to_string(m_pageMap.size()) + "\n";
    text += "Cleared pages:" + std::to_string(m_cleared.size()) + "\n";
    text += "Used pages:" + std::to_string(used) + "\n";
    text += "Page replace fallbacks:" + std::to_string(m_replaceFallbacks) + "\n";
    text += "Page fails:" + std::to_string(m_fails) + "\n";
    text += "Page hits:" + std::to_string(m_hits) + "\n";
    text += "Page misses:" + std::to_string(m_misses) + "\n";
    text += "Page wait for fill:" + std::to_string(m_waitsForFill);
    m_fails = 0;
    m_misses = 0;
    m_waitsForFill = 0;
    m_hits = 0;
    return text;
}

// --- LocalFilePageFiller -----------------------------------------------------

LocalFilePageFiller::LocalFilePageFiller(const std::string& path)
    : m_fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC))
{
}

LocalFilePageFiller::~LocalFilePageFiller()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void LocalFilePageFiller::fillPage(PageCache::TPage* page, PageCache::PageRequestResult& result)
{
    result = PageCache::Failed;
    constexpr std::uint64_t kPageSize = PageCache::pageSize();
    const std::uint64_t number = page->key.second;
    if (m_fd < 0 || number > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) / kPageSize)
        return;

    const off_t offset = static_cast<off_t>(number * kPageSize);
    std::size_t filled = 0;
    while (filled < kPageSize) {
        const ssize_t count
            = ::pread(m_fd, page->content + filled, kPageSize - filled, offset + static_cast<off_t>(filled));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return;
        if (count == 0)
            break;
        filled += static_cast<std::size_t>(count);
    }
    if (filled == 0)
        return; // past the end
    std::memset(page->content + filled, 0, kPageSize - filled);
    result = PageCache::Succeeded;
}

} // namespace ulvoUtils
