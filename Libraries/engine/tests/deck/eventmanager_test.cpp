#include "playback/deck/events/eventmanager.h"

#include "testsupport/logcapture.h"
#include "testsupport/waituntil.h"

#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{

using Side = EventManager::Side;

// An event that counts its deletions.
class CountedEvent : public TemplateEvent<int>
{
public:
    CountedEvent(int v, std::atomic<int>* deleted)
        : TemplateEvent<int>(v)
        , m_deleted(deleted)
    {
    }
    ~CountedEvent() override { m_deleted->fetch_add(1); }

private:
    std::atomic<int>* m_deleted;
};

// Records what it hears, tagged with its own name.
class Recorder
{
public:
    explicit Recorder(std::vector<std::string>* log, std::string name = "r")
        : m_log(log)
        , m_name(std::move(name))
    {
    }
    void onDouble(TemplateEvent<double>* e) { m_log->push_back(m_name + ":double " + std::to_string(int(e->value))); }
    void onJump(JumpEvents::Jump* e) { m_log->push_back(m_name + ":jump " + std::to_string(int(e->value))); }
    void onCounted(CountedEvent* e) { m_log->push_back(m_name + ":counted " + std::to_string(e->value)); }
    void onCountedIdle(CountedEvent* e) { m_log->push_back(m_name + ":idle " + std::to_string(e->value)); }

private:
    std::vector<std::string>* m_log;
    std::string m_name;
};

int queueFullLines(const testsupport::LogCapture& capture)
{
    int n = 0;
    for (const QString& line : capture.messages())
        n += line == QStringLiteral("warning: EventManager queue is full") ? 1 : 0;
    return n;
}

TEST(EventManager, DeliversByExactTypeOncePerSubscriptionInSubscriptionOrder)
{
    struct Row {
        const char* name;
        bool jump; // send a JumpEvents::Jump, else a TemplateEvent<double>
        bool doubleListener;
        bool jumpListener;
        bool subscribeTwice;
        bool secondObject;
        bool unsubscribe;
        std::vector<std::string> heard;
    };
    const Row rows[] = {
        { "a base listener hears no derived event", true, true, false, false, false, false, {} },
        { "the exact type is heard", true, true, true, false, false, false, { "a:jump 3" } },
        { "the base type itself", false, true, true, false, false, false, { "a:double 3" } },
        { "one call per object and member", true, false, true, true, false, false, { "a:jump 3" } },
        { "two objects in subscription order", true, false, true, false, true, false, { "a:jump 3", "b:jump 3" } },
        { "unsubscribed hears nothing", true, false, true, false, false, true, {} },
    };
    for (const Row& row : rows) {
        for (const Side side : { Side::Audio, Side::Idle }) {
            std::vector<std::string> log;
            Recorder a(&log, "a");
            Recorder b(&log, "b");
            EventManager manager;
            if (row.doubleListener)
                manager.subscribe(&a, &Recorder::onDouble, side);
            if (row.jumpListener) {
                manager.subscribe(&a, &Recorder::onJump, side);
                if (row.subscribeTwice)
                    manager.subscribe(&a, &Recorder::onJump, side);
                if (row.secondObject)
                    manager.subscribe(&b, &Recorder::onJump, side);
                if (row.unsubscribe)
                    manager.unsubscribe(&a, &Recorder::onJump, side);
            }
            JumpEvents::Jump jump(3.0);
            TemplateEvent<double> plain(3.0);
            Event& e = row.jump ? static_cast<Event&>(jump) : static_cast<Event&>(plain);
            if (side == Side::Audio)
                manager.executeEventInAudio(&e);
            else
                manager.executeEventInIdle(e);
            EXPECT_EQ(log, row.heard) << row.name;
            EXPECT_TRUE(e.executed) << row.name << ": marked also without listeners";
        }
    }
}

// The audio side finds each type's listeners however the types were
// subscribed, and again after all listeners were removed and some came back.
TEST(EventManager, TheAudioSideFindsEveryTypeAfterRemovalsAndNewSubscriptions)
{
    std::vector<std::string> log;
    Recorder a(&log, "a");
    EventManager manager;
    std::atomic<int> deleted { 0 };
    manager.subscribe(&a, &Recorder::onJump, Side::Audio);
    manager.subscribe(&a, &Recorder::onCounted, Side::Audio);
    manager.subscribe(&a, &Recorder::onDouble, Side::Audio);
    JumpEvents::Jump jump(1.0);
    TemplateEvent<double> plain(2.0);
    CountedEvent counted(3, &deleted);
    for (Event* e : { static_cast<Event*>(&counted), static_cast<Event*>(&plain), static_cast<Event*>(&jump) })
        manager.executeEventInAudio(e);
    EXPECT_EQ(log, (std::vector<std::string> { "a:counted 3", "a:double 2", "a:jump 1" }));
    manager.removeAllListeners();
    log.clear();
    manager.executeEventInAudio(&jump);
    EXPECT_TRUE(log.empty());
    manager.subscribe(&a, &Recorder::onDouble, Side::Audio);
    manager.executeEventInAudio(&jump);
    manager.executeEventInAudio(&plain);
    EXPECT_EQ(log, (std::vector<std::string> { "a:double 2" }));
}

// Two handlers of the same event type on one listener type.
struct TwoHands {
    void one(JumpEvents::Jump*) { }
    void other(JumpEvents::Jump*) { }
};

TEST(EventManager, OnlyAudioListenerIsTrueForTheOneAudioHandlerOfTheType)
{
    struct Row {
        const char* name;
        std::function<void(EventManager&, TwoHands&, TwoHands&, Recorder&)> subscribe;
        bool only; // whether `first`'s `one` is the only audio listener of Jump
    };
    const Row rows[] = {
        { "one listener",
            [](EventManager& m, TwoHands& first, TwoHands&, Recorder&) {
                m.subscribe(&first, &TwoHands::one, Side::Audio);
            },
            true },
        { "a second added later",
            [](EventManager& m, TwoHands& first, TwoHands& second, Recorder&) {
                m.subscribe(&first, &TwoHands::one, Side::Audio);
                m.subscribe(&second, &TwoHands::one, Side::Audio);
            },
            false },
        { "that one removed",
            [](EventManager& m, TwoHands& first, TwoHands& second, Recorder&) {
                m.subscribe(&first, &TwoHands::one, Side::Audio);
                m.subscribe(&second, &TwoHands::one, Side::Audio);
                m.unsubscribe(&second, &TwoHands::one, Side::Audio);
            },
            true },
        { "another object with the same member",
            [](EventManager& m, TwoHands&, TwoHands& second, Recorder&) {
                m.subscribe(&second, &TwoHands::one, Side::Audio);
            },
            false },
        { "another member of the same type",
            [](EventManager& m, TwoHands& first, TwoHands&, Recorder&) {
                m.subscribe(&first, &TwoHands::other, Side::Audio);
            },
            false },
        { "a listener of another exact type",
            [](EventManager& m, TwoHands&, TwoHands&, Recorder& r) { m.subscribe(&r, &Recorder::onJump, Side::Audio); },
            false },
        { "besides a listener of the base event type",
            [](EventManager& m, TwoHands& first, TwoHands&, Recorder& r) {
                m.subscribe(&first, &TwoHands::one, Side::Audio);
                m.subscribe(&r, &Recorder::onDouble, Side::Audio);
            },
            true },
        { "besides an idle listener of the type",
            [](EventManager& m, TwoHands& first, TwoHands& second, Recorder&) {
                m.subscribe(&first, &TwoHands::one, Side::Audio);
                m.subscribe(&second, &TwoHands::one, Side::Idle);
            },
            true },
        { "on the idle side only",
            [](EventManager& m, TwoHands& first, TwoHands&, Recorder&) {
                m.subscribe(&first, &TwoHands::one, Side::Idle);
            },
            false },
        { "no listener", [](EventManager&, TwoHands&, TwoHands&, Recorder&) {}, false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> log;
        TwoHands first;
        TwoHands second;
        Recorder recorder(&log);
        EventManager manager;
        row.subscribe(manager, first, second, recorder);
        EXPECT_EQ(manager.onlyAudioListener(&first, &TwoHands::one), row.only);
    }
}

// Events of many types, as a deck's manager has them.
template <int N> class NumberedEvent : public TemplateEvent<int>
{
public:
    using TemplateEvent<int>::TemplateEvent;
};
class NumberedRecorder
{
public:
    explicit NumberedRecorder(std::vector<std::string>* log)
        : m_log(log)
    {
    }
    template <int N> void on(NumberedEvent<N>* e)
    {
        m_log->push_back(std::to_string(N) + ":" + std::to_string(e->value));
    }

private:
    std::vector<std::string>* m_log;
};

template <int... N> void subscribeNumbered(EventManager& manager, NumberedRecorder& r, std::integer_sequence<int, N...>)
{
    (manager.subscribe(&r, &NumberedRecorder::on<N>, Side::Audio), ...);
}

// In a long index the type found last is tried first: a type delivered
// again, types subscribed since (the index's entries move), a type without
// listeners and a removal of all listeners each leave every delivery with
// exactly its own listeners.
TEST(EventManager, RepeatedDeliveriesReachTheirOwnListenersAsALongIndexChanges)
{
    std::vector<std::string> log;
    NumberedRecorder r(&log);
    EventManager manager;
    subscribeNumbered(manager, r, std::make_integer_sequence<int, 12> {});
    NumberedEvent<3> three(1);
    NumberedEvent<5> five(2);
    NumberedEvent<12> twelve(3);
    NumberedEvent<13> unheard(4);
    for (Event* e : { static_cast<Event*>(&three), static_cast<Event*>(&three), static_cast<Event*>(&five),
             static_cast<Event*>(&unheard), static_cast<Event*>(&three) })
        manager.executeEventInAudio(e);
    manager.subscribe(&r, &NumberedRecorder::on<12>, Side::Audio);
    for (Event* e : { static_cast<Event*>(&three), static_cast<Event*>(&twelve), static_cast<Event*>(&twelve),
             static_cast<Event*>(&unheard), static_cast<Event*>(&three) })
        manager.executeEventInAudio(e);
    EXPECT_EQ(log, (std::vector<std::string> { "3:1", "3:1", "5:2", "3:1", "3:1", "12:3", "12:3", "3:1" }));
    manager.removeAllListeners();
    log.clear();
    manager.executeEventInAudio(&three);
    EXPECT_TRUE(log.empty()) << "no listener is left";
    manager.subscribe(&r, &NumberedRecorder::on<5>, Side::Audio);
    manager.executeEventInAudio(&three);
    manager.executeEventInAudio(&five);
    EXPECT_EQ(log, (std::vector<std::string> { "5:2" }));
}

TEST(EventManager, QueuedEventsReachAudioThenIdleThenAreDeleted)
{
    std::vector<std::string> log;
    Recorder r(&log);
    std::atomic<int> deleted { 0 };
    EventManager manager;
    manager.subscribe(&r, &Recorder::onCounted, Side::Audio);
    manager.subscribe(&r, &Recorder::onCountedIdle, Side::Idle);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(manager.scheduleEventForAudio(std::make_unique<CountedEvent>(i, &deleted)));

    manager.idle();
    EXPECT_TRUE(log.empty()) << "idle before the audio side delivers nothing";
    EXPECT_EQ(deleted.load(), 0);

    manager.processAudioEvents();
    manager.processAudioEvents();
    manager.idle();
    manager.idle();
    const std::vector<std::string> expected
        = { "r:counted 0", "r:counted 1", "r:counted 2", "r:idle 0", "r:idle 1", "r:idle 2" };
    EXPECT_EQ(log, expected);
    EXPECT_EQ(deleted.load(), 3);
    const EventManager::Counts counts = manager.counts();
    EXPECT_EQ(counts.queued, 3);
    EXPECT_EQ(counts.deliveredToIdle, 3);
    EXPECT_EQ(counts.live, 0);
}

TEST(EventManager, TheAudioSideRestartsAtNewEventsAcrossTheRingsWrap)
{
    std::vector<std::string> log;
    Recorder r(&log);
    std::atomic<int> deleted { 0 };
    EventManager manager(4);
    manager.subscribe(&r, &Recorder::onCounted, Side::Audio);
    int next = 0;
    for (int round = 0; round < 7; ++round) {
        const int batch = 1 + round % 4; // up to a full ring
        std::vector<std::string> expected;
        for (int i = 0; i < batch; ++i, ++next) {
            ASSERT_TRUE(manager.scheduleEventForAudio(std::make_unique<CountedEvent>(next, &deleted)));
            expected.push_back("r:counted " + std::to_string(next));
        }
        log.clear();
        manager.processAudioEvents();
        EXPECT_EQ(log, expected) << "round " << round;
        EXPECT_EQ(manager.counts().live, batch);
        manager.idle();
        EXPECT_EQ(manager.counts().live, 0);
    }
    EXPECT_EQ(deleted.load(), next);
}

TEST(EventManager, AFullQueueMakesTheSenderWaitWithOneLineUntilDrained)
{
    testsupport::LogCapture capture;
    std::atomic<int> deleted { 0 };
    EventManager manager(4);
    // Far beyond any pause a loaded machine makes before the drain below.
    manager.setSendLimit(std::chrono::minutes(2));
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(manager.scheduleEventForAudio(std::make_unique<CountedEvent>(i, &deleted)));
    std::promise<bool> sent;
    std::future<bool> result = sent.get_future();
    std::thread sender(
        [&] { sent.set_value(manager.scheduleEventForAudio(std::make_unique<CountedEvent>(4, &deleted))); });
    ASSERT_TRUE(testsupport::waitUntil([&] { return queueFullLines(capture) == 1; }));
    EXPECT_EQ(result.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout) << "the sender waits";
    // The audio side only tries the lock: while the sender still holds it
    // (between its line and its wait) a block passes the queue by, so blocks
    // run until the sender is through, as the render loop would run them.
    ASSERT_TRUE(testsupport::waitUntil([&] {
        manager.processAudioEvents();
        manager.idle();
        return result.wait_for(std::chrono::milliseconds(1)) == std::future_status::ready;
    }));
    EXPECT_TRUE(result.get());
    sender.join();
    EXPECT_EQ(queueFullLines(capture), 1) << "one line per wait, not per retry";
    manager.processAudioEvents();
    manager.idle();
    EXPECT_EQ(deleted.load(), 5);
    EXPECT_EQ(manager.counts().live, 0);
}

TEST(EventManager, ASenderGivesUpOnAQueueNobodyDrains)
{
    testsupport::LogCapture capture;
    std::atomic<int> deleted { 0 };
    EventManager manager(2);
    manager.setSendLimit(std::chrono::milliseconds(20));
    ASSERT_TRUE(manager.scheduleEventForAudio(std::make_unique<CountedEvent>(0, &deleted)));
    ASSERT_TRUE(manager.scheduleEventForAudio(std::make_unique<CountedEvent>(1, &deleted)));
    EXPECT_FALSE(manager.scheduleEventForAudio(std::make_unique<CountedEvent>(2, &deleted)));
    EXPECT_EQ(deleted.load(), 1) << "the dropped event is deleted at once";
    EXPECT_EQ(manager.counts().dropped, 1);
    EXPECT_EQ(queueFullLines(capture), 1);
    EXPECT_TRUE(capture.messages().filter(QStringLiteral("was dropped")).size() == 1)
        << capture.messages().join('\n').toStdString();
    EXPECT_FALSE(manager.scheduleEventForAudio(static_cast<Event*>(nullptr))) << "a null event is refused";
}

// Asks another thread to run processAudioEvents while this listener holds the lock.
class LockHolder
{
public:
    explicit LockHolder(EventManager* manager)
        : m_manager(manager)
    {
    }
    void onCounted(CountedEvent* e)
    {
        ++heard;
        if (e->value != 0)
            return;
        std::thread other([this] { m_manager->processAudioEvents(); });
        other.join(); // returns at once: the lock is busy
    }
    int heard = 0;

private:
    EventManager* m_manager;
};

TEST(EventManager, ABusyLockLeavesTheBatchToTheNextBlock)
{
    std::atomic<int> deleted { 0 };
    EventManager manager;
    LockHolder holder(&manager);
    manager.subscribe(&holder, &LockHolder::onCounted, Side::Audio);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(manager.scheduleEventForAudio(std::make_unique<CountedEvent>(i, &deleted)));
    manager.processAudioEvents();
    EXPECT_EQ(holder.heard, 3) << "the busy call delivered nothing, so nothing twice";
}

TEST(EventManager, EventsStillQueuedAtDestructionAreDeleted)
{
    std::atomic<int> deleted { 0 };
    {
        EventManager manager(8);
        for (int i = 0; i < 5; ++i)
            ASSERT_TRUE(manager.scheduleEventForAudio(std::make_unique<CountedEvent>(i, &deleted)));
        manager.processAudioEvents(); // consumed by the audio side, never by idle
        ASSERT_TRUE(manager.scheduleEventForAudio(std::make_unique<CountedEvent>(5, &deleted)));
    }
    EXPECT_EQ(deleted.load(), 6);
}

TEST(EventManager, AudioDeliveryAllocatesLocksAndLogsNothing)
{
    std::vector<std::string> log;
    log.reserve(64);
    Recorder r(&log);
    std::atomic<int> deleted { 0 };
    EventManager manager;
    std::atomic<int> heard { 0 };
    struct Counter {
        std::atomic<int>* n;
        void on(CountedEvent*) { n->fetch_add(1); }
    } counter { &heard };
    manager.subscribe(&counter, &Counter::on, Side::Audio);
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(manager.scheduleEventForAudio(std::make_unique<CountedEvent>(i, &deleted)));
    ulvo::RealtimeScope::Counts counts;
    std::thread audio([&] {
        ulvo::RealtimeScope scope;
        manager.processAudioEvents();
        JumpEvents::Jump now(1.0);
        manager.executeEventInAudio(&now);
        counts = scope.counts();
    });
    audio.join();
    EXPECT_EQ(heard.load(), 100);
    manager.idle();
    EXPECT_EQ(deleted.load(), 100);
    if (!ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook))
        GTEST_SKIP() << "no allocation hooks in this build";
    EXPECT_TRUE(counts.clean()) << counts.allocations << " allocations, " << counts.frees << " frees, "
                                << counts.lockWaits << " lock waits, " << counts.logCalls << " log calls";
}

} // namespace

namespace
{

// On the idle side: unsubscribes itself and the other, and subscribes a
// third, while the manager is delivering to it.
struct Rearranger {
    void onFirst(CountedEvent*)
    {
        ++heard;
        events->unsubscribe(this, &Rearranger::onFirst, Side::Idle);
        events->unsubscribe(other, &Rearranger::onFirst, Side::Idle);
        events->subscribe(latecomer, &Rearranger::onFirst, Side::Idle);
    }
    EventManager* events = nullptr;
    Rearranger* other = nullptr;
    Rearranger* latecomer = nullptr;
    int heard = 0;
};

} // namespace

TEST(EventManager, IdleHandlersMayRearrangeTheListenersWhileBeingCalled)
{
    EventManager events;
    std::atomic<int> deleted { 0 };
    Rearranger first, second, third, late;
    for (Rearranger* r : { &first, &second, &third }) {
        r->events = &events;
        r->latecomer = &late;
        events.subscribe(r, &Rearranger::onFirst, Side::Idle);
    }
    late.events = &events;
    first.other = &second;
    second.other = &third;
    third.other = &first;
    late.other = &late;
    late.latecomer = &late;

    ASSERT_TRUE(events.scheduleEventForAudio(new CountedEvent(1, &deleted)));
    events.processAudioEvents();
    events.idle();
    EXPECT_EQ(first.heard, 1);
    EXPECT_EQ(second.heard, 0) << "unsubscribed during the delivery: skipped";
    EXPECT_EQ(third.heard, 1);
    EXPECT_EQ(late.heard, 0) << "subscribed during the delivery: from the next event on";
    EXPECT_EQ(deleted.load(), 1);

    CountedEvent onStack(2, &deleted);
    events.executeEventInIdle(onStack);
    EXPECT_EQ(late.heard, 1);
    EXPECT_EQ(first.heard + second.heard + third.heard, 2) << "all three left";
}
