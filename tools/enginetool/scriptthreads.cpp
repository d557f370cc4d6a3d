#include "scriptthreads.h"

#include <pthread.h>

namespace enginetool
{

namespace
{

// The ordinary priority of worker threads.
constexpr int kPriority = 5;
// How long the thread sleeps between looks for a job when a wake-up was missed.
constexpr int kPollMs = 5;

} // namespace

QString currentThreadName()
{
    char name[16] = {};
    return pthread_getname_np(pthread_self(), name, sizeof name) == 0 ? QString::fromUtf8(name) : QString();
}

ScriptThread::ScriptThread(std::string name)
    : ulvo::Thread(kPriority, -1)
    , m_name(std::move(name))
{
    startThread();
}

ScriptThread::~ScriptThread()
{
    (void)stopThread(-1);
}

void ScriptThread::runJob(const std::function<void()>& job)
{
    std::unique_lock<std::mutex> lock(m_jobMutex);
    m_job = &job;
    notify();
    m_jobDone.wait(lock, [&] { return m_job == nullptr; });
}

void ScriptThread::run()
{
    ulvo::Thread::setCurrentThreadName(m_name.c_str());
    while (!threadShouldStop()) {
        {
            std::unique_lock<std::mutex> lock(m_jobMutex);
            if (m_job) {
                (*m_job)();
                m_job = nullptr;
                lock.unlock();
                m_jobDone.notify_all();
                continue;
            }
        }
        (void)wait(kPollMs);
    }
}

ScriptThread& ScriptThreads::thread(const std::string& name)
{
    std::unique_ptr<ScriptThread>& slot = m_threads[name];
    if (!slot)
        slot = std::make_unique<ScriptThread>(name);
    return *slot;
}

} // namespace enginetool
