#pragma once
// A queue of calls that run one after the other: the pusher that finds the
// queue idle runs the first call itself, later calls follow on Qt's global
// thread pool. Two calls of one queue never run at the same time.

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

class QObject;

namespace ulvo
{

class TaskQueue
{
public:
    using Task = std::pair<QObject*, std::function<void()>>;

    TaskQueue();
    ~TaskQueue();
    TaskQueue(const TaskQueue&) = delete;
    TaskQueue& operator=(const TaskQueue&) = delete;

    // Appends a call; true when the caller must now call runNext() itself
    // (the queue was idle). On false the call runs later on its own.
    bool pushAndReportEmptyQueue(Task task);
    // Runs the oldest call on this thread, then continues the chain on the pool.
    // An empty call throws std::bad_function_call; the chain goes on regardless.
    void runNext();

    // Pushes and, when the queue was idle, runs at once on this thread.
    void push(Task task);

    std::size_t pendingCount() const;

private:
    struct Shared;
    static void runNext(const std::shared_ptr<Shared>& shared);
    // Pool threads keep the queue's state alive past the queue's destruction.
    std::shared_ptr<Shared> m_shared;
};

} // namespace ulvo
