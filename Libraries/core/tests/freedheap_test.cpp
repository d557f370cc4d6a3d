// Freed heap blocks of another thread's pool go back to the system.
#include "ulvo/freedheap.h"
#include "testsupport/sanitizerbuild.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{

// The process's resident anonymous memory in KiB (0 when unreadable).
long residentAnonymousKibibytes()
{
    std::ifstream status("/proc/self/status");
    std::string field;
    while (status >> field) {
        long value = 0;
        if (field == "RssAnon:" && status >> value)
            return value;
    }
    return 0;
}

} // namespace

TEST(FreedHeap, PagesOfFreedBlocksGoBack)
{
    if (testsupport::kSanitizerBuild)
        GTEST_SKIP() << "a sanitizer build: the sanitizer's allocator keeps freed memory, not the C library's heap";
#if !defined(__GLIBC__)
    GTEST_SKIP() << "the C library here keeps its own heap";
#else
    constexpr std::size_t kBlocks = 64 * 1024;
    constexpr std::size_t kBlockBytes = 1024;
    constexpr long kHeldKibibytes = static_cast<long>(kBlocks * kBlockBytes / 1024);
    std::vector<std::unique_ptr<char[]>> blocks;
    // One block allocated last keeps the C library from shrinking the
    // worker's pool by itself when the others are freed.
    std::unique_ptr<char[]> last;
    std::thread worker([&] {
        blocks.reserve(kBlocks);
        for (std::size_t i = 0; i < kBlocks; ++i) {
            blocks.push_back(std::make_unique<char[]>(kBlockBytes));
            blocks.back()[kBlockBytes - 1] = 1;
        }
        last = std::make_unique<char[]>(kBlockBytes);
    });
    worker.join();
    blocks.clear();
    const long freedButResident = residentAnonymousKibibytes();
    ASSERT_GT(freedButResident, kHeldKibibytes);

    ulvoUtils::memory::returnFreedHeap();
    EXPECT_GT(freedButResident - residentAnonymousKibibytes(), kHeldKibibytes / 2);
    EXPECT_EQ(last[0], 0);
#endif
}
