#include "ulvo/asymmetricfence.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{

// Both sides of one round start together: they spin, so that their stores
// and loads overlap often (without any fence, hundreds of rounds in a few
// thousand go wrong), and yield after a while, so that a loaded machine only
// slows the rounds down.
class RoundStart
{
public:
    void open(int round) { m_round.store(round, std::memory_order_release); }
    void waitFor(int round) const
    {
        for (int spins = 0; m_round.load(std::memory_order_acquire) < round; ++spins) {
            if (spins > 100000)
                std::this_thread::yield();
        }
    }

private:
    std::atomic<int> m_round { 0 };
};

} // namespace

// The store-then-load hand-shake: the frequent side with the light fence, the
// rare side with the heavy one. In no round may both miss the other's store.
TEST(AsymmetricFence, NeverLetsBothSidesMissTheOthersStore)
{
    RecordProperty("processWideFence", ulvo::heavyFenceIsProcessWide() ? "true" : "false");
    constexpr int kRounds = 3000;
    std::atomic<int> frequentFlag { 0 };
    std::atomic<int> rareFlag { 0 };
    std::atomic<int> frequentSaw { 0 };
    std::atomic<int> rareSaw { 0 };
    std::atomic<int> frequentDone { 0 };
    std::atomic<int> rareDone { 0 };
    RoundStart start;
    int bothMissed = 0;

    std::thread frequent([&] {
        for (int round = 1; round <= kRounds; ++round) {
            start.waitFor(round);
            frequentFlag.store(1, std::memory_order_relaxed);
            ulvo::lightFence();
            frequentSaw.store(rareFlag.load(std::memory_order_relaxed), std::memory_order_relaxed);
            frequentDone.store(round, std::memory_order_release);
        }
    });
    std::thread rare([&] {
        for (int round = 1; round <= kRounds; ++round) {
            start.waitFor(round);
            rareFlag.store(1, std::memory_order_relaxed);
            ulvo::heavyFence();
            rareSaw.store(frequentFlag.load(std::memory_order_relaxed), std::memory_order_relaxed);
            rareDone.store(round, std::memory_order_release);
        }
    });
    for (int round = 1; round <= kRounds; ++round) {
        frequentFlag.store(0, std::memory_order_relaxed);
        rareFlag.store(0, std::memory_order_relaxed);
        start.open(round);
        while (frequentDone.load(std::memory_order_acquire) < round || rareDone.load(std::memory_order_acquire) < round)
            std::this_thread::yield();
        if (frequentSaw.load(std::memory_order_relaxed) == 0 && rareSaw.load(std::memory_order_relaxed) == 0)
            ++bothMissed;
    }
    frequent.join();
    rare.join();
    EXPECT_EQ(bothMissed, 0) << "process-wide heavy fence: " << ulvo::heavyFenceIsProcessWide();
}
