#include "ulvo/taskqueue.h"

#include "ulvo/logging.h"

#include <QThreadPool>

namespace ulvo
{

struct TaskQueue::Shared {
    mutable std::mutex mutex;
    std::deque<Task> tasks;
    // True from the push that found the queue idle until the chain finds it empty.
    bool chainRunning = false;
};

TaskQueue::TaskQueue()
    : m_shared(std::make_shared<Shared>())
{
}

TaskQueue::~TaskQueue() = default;

bool TaskQueue::pushAndReportEmptyQueue(Task task)
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    m_shared->tasks.push_back(std::move(task));
    if (m_shared->chainRunning)
        return false;
    m_shared->chainRunning = true;
    return true;
}

void TaskQueue::push(Task task)
{
    if (pushAndReportEmptyQueue(std::move(task)))
        runNext();
}

void TaskQueue::runNext()
{
    runNext(m_shared);
}

void TaskQueue::runNext(const std::shared_ptr<Shared>& shared)
{
    std::function<void()> call;
    {
        std::lock_guard<std::mutex> lock(shared->mutex);
        if (shared->tasks.empty()) {
            shared->chainRunning = false;
            return;
        }
        call = std::move(shared->tasks.front().second);
        shared->tasks.pop_front();
    }

    // Continues the chain once this call is over, however it ended.
    struct Continuation {
        std::shared_ptr<Shared> shared;
        ~Continuation()
        {
            {
                std::lock_guard<std::mutex> lock(shared->mutex);
                if (shared->tasks.empty()) {
                    shared->chainRunning = false;
                    return;
                }
            }
            QThreadPool::globalInstance()->start([s = shared] {
                // Nobody waits for a pool thread's result: log what the call threw.
                try {
                    TaskQueue::runNext(s);
                } catch (const std::exception& e) {
                    qCWarning(log_thread) << "task queue call failed:" << e.what();
                } catch (...) {
                    qCWarning(log_thread) << "task queue call failed";
                }
            });
        }
    } continuation { shared };

    if (!call)
        throw std::bad_function_call();
    call();
}

std::size_t TaskQueue::pendingCount() const
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    return m_shared->tasks.size();
}

} // namespace ulvo
