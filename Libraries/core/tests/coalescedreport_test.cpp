#include "ulvo/coalescedreport.h"

#include "testsupport/pumpuntil.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <atomic>
#include <memory>
#include <thread>

namespace
{

// A context whose report tells of a counter other threads raise: handling
// takes the counter's value, and counts the queued calls that reach it.
class Follower : public QObject
{
public:
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::MetaCall)
            ++queuedCalls;
        return QObject::event(event);
    }

    bool take()
    {
        ++handlings;
        const int now = counter.load();
        if (now == seen.load())
            return false;
        seen.store(now);
        ++changes;
        return true;
    }

    std::atomic<int> counter { 0 };
    std::atomic<int> seen { 0 };
    int queuedCalls = 0;
    int handlings = 0;
    int changes = 0;
    // Handlings counted where they outlive the context.
    std::shared_ptr<std::atomic<int>> handled = std::make_shared<std::atomic<int>>(0);
    ulvo::CoalescedReport report { *this, [this, handled = handled] {
                                      ++*handled;
                                      return take();
                                  } };
};

bool settled(const Follower& follower)
{
    return testsupport::pumpUntil([&] { return !follower.report.isPending(); });
}

} // namespace

TEST(CoalescedReport, RaisesOfAnotherThreadQueueOneCallAndEndAfterAQuietFrame)
{
    Follower follower;
    std::thread raiser([&] {
        for (int batch = 0; batch < 1000; ++batch) {
            ++follower.counter;
            follower.report.raise();
        }
    });
    raiser.join();
    ASSERT_TRUE(settled(follower));
    EXPECT_EQ(follower.queuedCalls, 1);
    EXPECT_EQ(follower.seen.load(), 1000);
    EXPECT_EQ(follower.changes, 1);
    // The queued call, then a frame and its second look finding nothing.
    EXPECT_EQ(follower.handlings, 3);

    // Idle: nothing is handled again without a raise.
    testsupport::pumpFor(std::chrono::milliseconds(3 * ulvo::CoalescedReport::kFrameMs));
    EXPECT_EQ(follower.handlings, 3);
    EXPECT_EQ(follower.queuedCalls, 1);
}

TEST(CoalescedReport, GrowthEveryFrameKeepsTheOneReportPending)
{
    Follower follower;
    constexpr int kFrames = 12;
    for (int frame = 1; frame <= kFrames; ++frame) {
        // A batch while this thread waits, then the frame that takes it:
        // every frame finds growth.
        std::thread([&] {
            ++follower.counter;
            follower.report.raise();
        }).join();
        ASSERT_TRUE(testsupport::pumpUntil([&] { return follower.seen.load() == frame; }));
    }
    ASSERT_TRUE(settled(follower));
    EXPECT_EQ(follower.queuedCalls, 1);
    EXPECT_EQ(follower.changes, kFrames);
}

TEST(CoalescedReport, ARaiseAfterTheReportEndedQueuesAgain)
{
    Follower follower;
    for (int round = 1; round <= 2; ++round) {
        ++follower.counter;
        follower.report.raise();
        ASSERT_TRUE(settled(follower));
        EXPECT_EQ(follower.queuedCalls, round);
        EXPECT_EQ(follower.seen.load(), round);
    }
}

TEST(CoalescedReport, AnEndedContextDropsItsQueuedCallAndFrame)
{
    for (const bool framesRunning : { false, true }) {
        auto follower = std::make_unique<Follower>();
        ++follower->counter;
        std::thread([&] { follower->report.raise(); }).join();
        if (framesRunning) {
            ASSERT_TRUE(testsupport::pumpUntil([&] { return follower->seen.load() == 1; }));
        }
        const std::shared_ptr<std::atomic<int>> handled = follower->handled;
        const int handledBefore = handled->load();
        EXPECT_EQ(handledBefore > 0, framesRunning);
        follower.reset();
        testsupport::pumpFor(std::chrono::milliseconds(3 * ulvo::CoalescedReport::kFrameMs));
        EXPECT_EQ(handled->load(), handledBefore) << framesRunning;
    }
}
