#include "playback/dsp/published.h"

#include "testsupport/waituntil.h"
#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{

// What a rendering thread's claim found wrong.
struct ClaimFaults {
    long torn = 0; // a copy whose elements disagree
    long changed = 0; // a copy that changed while claimed
    long older = 0; // a claim older than the one before
};

// Checks one claimed copy: every element one publication's number, the same
// after a few passes over it as at the claim.
void checkClaim(const std::vector<long>& copy, long& last, ClaimFaults& faults)
{
    const long seen = copy.front();
    for (int pass = 0; pass < 4; ++pass) {
        for (const long value : copy) {
            if (value != seen) {
                ++(pass == 0 ? faults.torn : faults.changed);
                break;
            }
        }
    }
    if (seen < last)
        ++faults.older;
    last = seen;
}

// A control thread publishes thousands of times while a rendering thread
// claims in a loop: no claimed copy is ever refilled under the reader, no
// claim goes back in time, and the reader neither allocates nor waits.
TEST(Published, AClaimedCopyNeverChangesWhileAWriterPublishesThousandsOfTimes)
{
    ASSERT_TRUE(ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook));
    constexpr long kPublications = 5000;
    constexpr size_t kLength = 256;
    ulvo::Published<std::vector<long>> published;
    published.publish(std::vector<long>(kLength, 0));

    std::atomic<bool> done { false };
    std::atomic<long> claims { 0 };
    ClaimFaults faults;
    long lastSeen = 0;
    ulvo::RealtimeScope::Counts counts;
    std::thread reader([&] {
        ulvo::RealtimeScope scope;
        while (!done.load(std::memory_order_acquire)) {
            ulvo::Published<std::vector<long>>::Reader claim(published);
            checkClaim(claim.value(), lastSeen, faults);
            claims.fetch_add(1, std::memory_order_release);
        }
        counts = scope.counts();
    });

    // The publications overlap the claims only once the reader runs.
    EXPECT_TRUE(testsupport::waitUntil([&] { return claims.load(std::memory_order_acquire) > 0; }));
    std::vector<long> next(kLength);
    for (long publication = 1; publication <= kPublications; ++publication) {
        next.assign(kLength, publication);
        published.publish(next);
    }
    const long claimsAtTheEnd = claims.load(std::memory_order_acquire);
    // One claim after the last publication, so the last value is seen.
    EXPECT_TRUE(testsupport::waitUntil([&] { return claims.load(std::memory_order_acquire) > claimsAtTheEnd + 1; }));
    done.store(true, std::memory_order_release);
    reader.join();

    RecordProperty("claims", static_cast<int>(claims.load()));
    EXPECT_EQ(published.publications(), static_cast<unsigned long>(kPublications + 1));
    EXPECT_EQ(faults.torn, 0);
    EXPECT_EQ(faults.changed, 0);
    EXPECT_EQ(faults.older, 0);
    EXPECT_EQ(lastSeen, kPublications);
    EXPECT_TRUE(counts.clean()) << counts.allocations << " allocations, " << counts.frees << " frees, "
                                << counts.lockWaits << " lock waits, " << counts.logCalls << " log calls";
}

} // namespace
