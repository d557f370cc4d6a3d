// A child controller held by count is released on its own thread, also when
// that thread's loop has ended and its end is still to come.

#include "library/librarycontrol/librarianchild.h"

#include "testsupport/afterloopthread.h"

#include <QObject>

#include <gtest/gtest.h>

#include <atomic>

namespace
{

// Tells the thread it died on.
class Child : public QObject, public StateNode
{
public:
    explicit Child(std::atomic<QThread*>* diedOn)
        : StateNode(nullptr, "Child", nullptr, false)
        , m_diedOn(diedOn)
    {
    }
    ~Child() override { m_diedOn->store(QThread::currentThread()); }

private:
    std::atomic<QThread*>* m_diedOn;
};

// Released after its thread's loop has ended but before its end: a call
// queued there then is never run, and the child would stay forever.
TEST(LibrarianChildRelease, AChildLetGoAsItsThreadsLoopEndsGoesOnThatThreadsEnd)
{
    std::atomic<QThread*> diedOn { nullptr };
    testsupport::AfterLoopThread thread;
    auto* child = new Child(&diedOn);
    child->moveToThread(&thread);
    LibrarianChild held(child);
    thread.start();
    thread.quit();
    ASSERT_TRUE(thread.loopEnded.wait());
    held.reset();
    EXPECT_EQ(diedOn.load(), nullptr) << "let go off its thread while that runs";
    thread.release.open();
    ASSERT_TRUE(thread.wait());
    EXPECT_EQ(diedOn.load(), &thread);
}

} // namespace
