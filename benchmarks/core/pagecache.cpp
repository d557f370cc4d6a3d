// Page cache: requests served from cached pages (the target is at least five
// million hits per second on one thread) and misses on a full cache, which
// recycle a random unheld page and fill it.
#include "ulvo/pagecache.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

namespace
{

using ulvoUtils::PageCache;

class PatternFiller : public ulvoUtils::IPageFiller
{
public:
    void fillPage(PageCache::TPage* page, PageCache::PageRequestResult& result) override
    {
        std::memset(PageCache::getPageContent(page), static_cast<int>(page->key.second & 0xFF), PageCache::pageSize());
        result = PageCache::Succeeded;
    }
};

constexpr std::uint64_t kCachedPages = 4096;

std::unique_ptr<PageCache> s_cache;
PatternFiller s_filler;

void BM_PageCacheHit(benchmark::State& state)
{
    if (state.thread_index() == 0) {
        s_cache = std::make_unique<PageCache>(kCachedPages * PageCache::pageSize(), 0);
        PageCache::PageRequestResult result;
        for (std::uint64_t page = 0; page < kCachedPages; ++page)
            s_cache->getPage({ 1, page }, s_filler, result);
    }
    std::uint64_t page = static_cast<std::uint64_t>(state.thread_index()) * 977;
    PageCache::PageRequestResult result = PageCache::Failed;
    for (auto _ : state) {
        auto held = s_cache->getPage({ 1, page++ % kCachedPages }, s_filler, result);
        benchmark::DoNotOptimize(held.get());
    }
    if (result != PageCache::Succeeded)
        state.SkipWithError("a request missed");
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0)
        s_cache.reset();
}
BENCHMARK(BM_PageCacheHit)->Threads(1)->Threads(4)->UseRealTime();

void BM_PageCacheMissOnFullCache(benchmark::State& state)
{
    const std::uint64_t pages = static_cast<std::uint64_t>(state.range(0));
    PageCache cache(pages * PageCache::pageSize(), 0);
    PageCache::PageRequestResult result;
    std::uint64_t next = 0;
    for (; next < pages; ++next)
        cache.getPage({ 1, next }, s_filler, result);
    for (auto _ : state) {
        auto held = cache.getPage({ 1, next++ }, s_filler, result);
        benchmark::DoNotOptimize(held.get());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PageCacheMissOnFullCache)->Arg(256)->Arg(4096);

} // namespace
