// The Librarian's observer registry: weakly held observers, notifications
// kept per transaction key until delivered or dropped, and observers that
// register others while being told.
#include "librarian/facade/librarianobserverregistry.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{

using librarian::LibrarianObserverRegistry;

struct Recorder {
    std::vector<std::string> heard;
};

using Registry = LibrarianObserverRegistry<Recorder>;

Registry::Notification say(const std::string& text)
{
    return [text](Recorder& recorder) { recorder.heard.push_back(text); };
}

TEST(ObserverRegistry, KeyZeroDeliversAtOnceOtherKeysWhenDelivered)
{
    Registry registry;
    auto recorder = std::make_shared<Recorder>();
    registry.addObserver(recorder);

    registry.notify(say("now"));
    registry.notify(say("a1"), 7);
    registry.notify(say("b1"), 8);
    registry.notify(say("a2"), 7);
    EXPECT_EQ(recorder->heard, (std::vector<std::string> { "now" }));

    registry.discardDeferred(8);
    registry.flushDeferred(7);
    registry.flushDeferred(8);
    registry.flushDeferred(7);
    EXPECT_EQ(recorder->heard, (std::vector<std::string> { "now", "a1", "a2" })) << "in order, once, dropped never";
}

TEST(ObserverRegistry, GoneObserversAreNotToldAndLeaveTheList)
{
    Registry registry;
    auto kept = std::make_shared<Recorder>();
    registry.addObserver(kept);
    for (int i = 0; i < 200; ++i)
        registry.addObserver(std::make_shared<Recorder>());
    registry.notify(say("x"));
    EXPECT_EQ(kept->heard.size(), 1u);
    EXPECT_EQ(registry.getObservers().size(), 1u);
}

TEST(ObserverRegistry, AnObserverMayRegisterAndNotifyWhileBeingTold)
{
    Registry registry;
    auto first = std::make_shared<Recorder>();
    auto second = std::make_shared<Recorder>();
    registry.addObserver(first);
    registry.notify([&](Recorder& recorder) {
        recorder.heard.push_back("outer");
        registry.addObserver(second);
        registry.notify(say("inner"));
    });
    EXPECT_EQ(first->heard, (std::vector<std::string> { "outer", "inner" }));
    EXPECT_EQ(second->heard, (std::vector<std::string> { "inner" })) << "joined after the outer snapshot";
}

TEST(ObserverRegistry, NotifyingFromManyThreads)
{
    Registry registry;
    auto recorder = std::make_shared<Recorder>();
    registry.addObserver(recorder);
    std::vector<std::thread> threads;
    for (unsigned long long key = 1; key <= 4; ++key)
        threads.emplace_back([&registry, key] {
            for (int i = 0; i < 100; ++i) {
                registry.notify(say("k"), key);
                registry.addObserver(std::make_shared<Recorder>());
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    for (unsigned long long key = 1; key <= 4; ++key)
        registry.flushDeferred(key);
    EXPECT_EQ(recorder->heard.size(), 400u);
}

} // namespace
