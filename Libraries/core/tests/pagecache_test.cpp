#include "ulvo/pagecache.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

namespace
{

using ulvoUtils::LocalFilePageFiller;
using ulvoUtils::PageCache;
using ulvoUtils::PageKey;
using Result = PageCache::PageRequestResult;

constexpr int kPage = 4096;

// A file whose page n holds the bytes n, n+1, n+2, ... (mod 256); the last
// page is cut short.
class PageCacheTest : public ::testing::Test
{
protected:
    static constexpr int kPages = 64;
    static constexpr int kLastPageBytes = 100;

    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_path = m_dir.filePath("remote.bin").toStdString();
        QFile file(QString::fromStdString(m_path));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        for (int page = 0; page < kPages; ++page)
            file.write(pageBytes(page).left(page == kPages - 1 ? kLastPageBytes : kPage));
        file.close();
        m_filler = std::make_unique<LocalFilePageFiller>(m_path);
        ASSERT_TRUE(m_filler->isOpen());
    }

    static QByteArray pageBytes(int page)
    {
        QByteArray bytes(kPage, '\0');
        for (int i = 0; i < kPage; ++i)
            bytes[i] = static_cast<char>((page + i) & 0xFF);
        return bytes;
    }

    static bool holdsPage(const PageCache::PagePtr& page, int number)
    {
        QByteArray expected = pageBytes(number);
        if (number == kPages - 1)
            expected = expected.left(kLastPageBytes) + QByteArray(kPage - kLastPageBytes, '\0');
        return page && std::memcmp(PageCache::getPageContent(page), expected.constData(), kPage) == 0;
    }

    static PageKey key(int page) { return { 7, static_cast<std::uint64_t>(page) }; }

    PageCache::PagePtr get(PageCache& cache, int page, Result& result)
    {
        return cache.getPage(key(page), *m_filler, result);
    }

    QTemporaryDir m_dir;
    std::string m_path;
    std::unique_ptr<LocalFilePageFiller> m_filler;
};

// Blocks every fill until released; counts the fills.
class GateFiller : public ulvoUtils::IPageFiller
{
public:
    void fillPage(PageCache::TPage* page, Result& result) override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        ++fills;
        m_entered.notify_all();
        m_open.wait(lock, [this] { return m_released; });
        std::memset(PageCache::getPageContent(page), 0xAB, kPage);
        result = succeed ? PageCache::Succeeded : PageCache::Failed;
    }
    void waitUntilEntered(int count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_entered.wait(lock, [&] { return fills >= count; });
    }
    void release()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_released = true;
        m_open.notify_all();
    }

    std::atomic<bool> succeed { true };
    int fills = 0;

private:
    std::mutex m_mutex;
    std::condition_variable m_open;
    std::condition_variable m_entered;
    bool m_released = false;
};

TEST_F(PageCacheTest, FillThenHit)
{
    PageCache cache(16 * kPage, 0);
    EXPECT_EQ(PageCache::pageSize(), 4096u);
    Result result = PageCache::Failed;

    const auto first = get(cache, 3, result);
    EXPECT_EQ(result, PageCache::Succeeded);
    EXPECT_TRUE(holdsPage(first, 3));
    EXPECT_EQ(PageCache::getPageKey(first), key(3));
    EXPECT_EQ(PageCache::getRefCount(first)->load(), 1);

    result = PageCache::Failed;
    const auto again = get(cache, 3, result);
    EXPECT_EQ(result, PageCache::Succeeded);
    EXPECT_EQ(again, first);
    EXPECT_EQ(PageCache::getRefCount(first)->load(), 2);

    EXPECT_EQ(cache.findInCache(key(3)), first);
    EXPECT_EQ(cache.findInCache(key(4)), nullptr);
    EXPECT_TRUE(holdsPage(get(cache, kPages - 1, result), kPages - 1)); // short last page, zero padded

    const std::string stats = cache.getStatistics();
    EXPECT_NE(stats.find("Page hits:1\n"), std::string::npos) << stats;
    EXPECT_NE(stats.find("Page misses:2\n"), std::string::npos) << stats;
}

TEST_F(PageCacheTest, StatisticsTextAndReset)
{
    PageCache cache(2 * 1024 * 1024, 0);
    Result result;
    auto held = get(cache, 1, result);
    get(cache, 1, result);
    get(cache, 2, result);
    get(cache, 100, result); // past the end: the fill fails
    cache.clearPage(key(2));

    EXPECT_EQ(cache.getStatistics(),
        "Max Size/Pages:2mb / 512\n"
        "Allocated:3\n"
        "Filled pages:1\n"
        "Cleared pages:2\n"
        "Used pages:1\n"
        "Page replace fallbacks:0\n"
        "Page fails:0\n"
        "Page hits:1\n"
        "Page misses:3\n"
        "Page wait for fill:0");
    EXPECT_EQ(cache.getStatistics(),
        "Max Size/Pages:2mb / 512\n"
        "Allocated:3\n"
        "Filled pages:1\n"
        "Cleared pages:2\n"
        "Used pages:1\n"
        "Page replace fallbacks:0\n"
        "Page fails:0\n"
        "Page hits:0\n"
        "Page misses:0\n"
        "Page wait for fill:0");
}

TEST_F(PageCacheTest, SizesCountWholePages)
{
    struct Case {
        unsigned long long bytes;
        std::uint64_t pages;
    };
    for (const Case c :
        { Case { 0, 0 }, Case { 4095, 0 }, Case { 4096, 1 }, Case { 4097, 1 }, Case { 500ull << 20, 128000 } })
        EXPECT_EQ(PageCache(c.bytes, 0).maxPageCount(), c.pages) << c.bytes;
}

TEST_F(PageCacheTest, AnEmptyCacheFailsEveryMiss)
{
    PageCache cache(0, 0);
    Result result = PageCache::Succeeded;
    EXPECT_EQ(get(cache, 1, result), nullptr);
    EXPECT_EQ(result, PageCache::Failed);
    EXPECT_NE(cache.getStatistics().find("Page fails:1\n"), std::string::npos);
}

TEST_F(PageCacheTest, AFullCacheOfHeldPagesFails)
{
    PageCache cache(2 * kPage, 0);
    Result result;
    const auto a = get(cache, 0, result);
    const auto b = get(cache, 1, result);
    result = PageCache::Succeeded;
    EXPECT_EQ(get(cache, 2, result), nullptr);
    EXPECT_EQ(result, PageCache::Failed);
    EXPECT_TRUE(holdsPage(a, 0));
    EXPECT_TRUE(holdsPage(b, 1));
}

TEST_F(PageCacheTest, OnlyUnheldPagesAreReplaced)
{
    for (int seed = 0; seed < 8; ++seed) {
        PageCache cache(3 * kPage, seed);
        Result result;
        const auto held = get(cache, 0, result);
        get(cache, 1, result);
        get(cache, 2, result);

        const auto fresh = get(cache, 3, result);
        ASSERT_EQ(result, PageCache::Succeeded);
        EXPECT_TRUE(holdsPage(fresh, 3));
        EXPECT_TRUE(holdsPage(held, 0));
        EXPECT_EQ(cache.findInCache(key(0)), held);
        const bool oneGone = (cache.findInCache(key(1)) == nullptr) != (cache.findInCache(key(2)) == nullptr);
        EXPECT_TRUE(oneGone) << "seed " << seed;
        EXPECT_NE(fresh, held);
    }
}

TEST_F(PageCacheTest, AFailedFillGoesBackToTheFreePages)
{
    PageCache cache(1 * kPage, 0);
    Result result = PageCache::Succeeded;
    EXPECT_EQ(get(cache, 500, result), nullptr); // past the end of the file
    EXPECT_EQ(result, PageCache::Failed);
    EXPECT_EQ(cache.findInCache(key(500)), nullptr);

    // The one page is free again and is filled for the next key.
    const auto page = get(cache, 5, result);
    EXPECT_EQ(result, PageCache::Succeeded);
    EXPECT_TRUE(holdsPage(page, 5));
    const std::string stats = cache.getStatistics();
    EXPECT_NE(stats.find("Allocated:1\n"), std::string::npos) << stats;
}

TEST_F(PageCacheTest, ClearedPagesAreReusedLastInFirstOut)
{
    PageCache cache(4 * kPage, 0);
    Result result;
    const PageCache::TPage* first = get(cache, 1, result).get();
    const PageCache::TPage* second = get(cache, 2, result).get();
    cache.clearPage(key(1));
    cache.clearPage(get(cache, 2, result)); // by the page's own key
    EXPECT_EQ(cache.findInCache(key(2)), nullptr);

    EXPECT_EQ(get(cache, 9, result).get(), second);
    EXPECT_EQ(get(cache, 1, result).get(), first); // a cleared key is filled again
    EXPECT_TRUE(holdsPage(cache.findInCache(key(1)), 1));
}

TEST_F(PageCacheTest, AClearedPageStillHeldIsNotReused)
{
    PageCache cache(1 * kPage, 0);
    Result result;
    const auto held = get(cache, 1, result);
    cache.clearPage(key(1));

    EXPECT_EQ(get(cache, 2, result), nullptr);
    EXPECT_EQ(result, PageCache::Failed);
    EXPECT_TRUE(holdsPage(held, 1));
}

namespace
{

// Two requests for page 1: the second arrives while the first one's fill is
// held at the gate; then the gate opens.
struct TwoRequests {
    Result firstResult;
    Result secondResult;
    PageCache::PagePtr firstPage, secondPage;
};

template <class Filler>
TwoRequests requestWhileFilling(PageCache& cache, Filler& gate, const PageKey& page, Result unlikely)
{
    // Results start as the answer the test does not expect, so an unset one shows.
    TwoRequests r { unlikely, unlikely, nullptr, nullptr };
    std::thread first([&] { r.firstPage = cache.getPage(page, gate, r.firstResult); });
    gate.waitUntilEntered(1);
    std::thread second([&] { r.secondPage = cache.getPage(page, gate, r.secondResult); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    gate.release();
    first.join();
    second.join();
    return r;
}

} // namespace

TEST_F(PageCacheTest, ASecondRequesterWaitsForTheFillAndHits)
{
    PageCache cache(4 * kPage, 0);
    GateFiller gate;
    const TwoRequests r = requestWhileFilling(cache, gate, key(1), PageCache::Failed);

    EXPECT_EQ(gate.fills, 1);
    EXPECT_EQ(r.firstResult, PageCache::Succeeded);
    EXPECT_EQ(r.secondResult, PageCache::Succeeded);
    EXPECT_EQ(r.firstPage, r.secondPage);
    EXPECT_EQ(PageCache::getRefCount(r.firstPage)->load(), 2);
    EXPECT_NE(cache.getStatistics().find("Page hits:1\n"), std::string::npos);
}

TEST_F(PageCacheTest, AWaiterFillsAgainWhenTheFillFailed)
{
    PageCache cache(4 * kPage, 0);
    GateFiller gate;
    gate.succeed = false;
    const TwoRequests r = requestWhileFilling(cache, gate, key(1), PageCache::Succeeded);

    EXPECT_EQ(gate.fills, 2);
    EXPECT_EQ(r.firstResult, PageCache::Failed);
    EXPECT_EQ(r.secondResult, PageCache::Failed);
    EXPECT_EQ(r.firstPage, nullptr);
    EXPECT_EQ(r.secondPage, nullptr);
    EXPECT_EQ(cache.findInCache(key(1)), nullptr);
}

TEST_F(PageCacheTest, AThrowingFillerLeavesNoKeyInFill)
{
    class ThrowingFiller : public ulvoUtils::IPageFiller
    {
    public:
        void fillPage(PageCache::TPage*, Result&) override { throw std::runtime_error("connection lost"); }
    } throwing;
    PageCache cache(1 * kPage, 0);
    Result result;
    EXPECT_THROW(cache.getPage(key(1), throwing, result), std::runtime_error);
    const auto page = get(cache, 1, result);
    EXPECT_EQ(result, PageCache::Succeeded);
    EXPECT_TRUE(holdsPage(page, 1));
}

TEST_F(PageCacheTest, ManyThreadsOnASmallCacheAlwaysSeeTheirOwnPage)
{
    // Eight threads hold at most two pages each, so 24 pages always leave
    // some to recycle: every request must be served.
    constexpr int kThreads = 8;
    constexpr int kRequests = 800;
    PageCache cache(24 * kPage, 0);
    std::atomic<int> wrong { 0 };
    std::atomic<int> served { 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 random(static_cast<unsigned>(t));
            std::vector<std::pair<int, PageCache::PagePtr>> holding;
            for (int i = 0; i < kRequests; ++i) {
                const int number = static_cast<int>(random() % kPages);
                Result result = PageCache::Failed;
                auto page = get(cache, number, result);
                if (result == PageCache::Succeeded) {
                    ++served;
                    if (!holdsPage(page, number))
                        ++wrong;
                    holding.emplace_back(number, std::move(page));
                } else if (page) {
                    ++wrong;
                }
                if (holding.size() > 1) { // hold a page a while, then check it is untouched
                    if (!holdsPage(holding.front().second, holding.front().first))
                        ++wrong;
                    holding.erase(holding.begin());
                }
                if (random() % 50 == 0)
                    cache.clearPage(key(number));
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(served.load(), kThreads * kRequests);
}

} // namespace
