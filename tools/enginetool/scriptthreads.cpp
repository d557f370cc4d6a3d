#include "scriptthreads.h"

#include <pthread.h>

namespace enginetool
{

QString currentThreadName()
{
    char name[16] = {};
    return pthread_getname_np(pthread_self(), name, sizeof name) == 0 ? QString::fromUtf8(name) : QString();
}

ScriptThread::ScriptThread(const std::string& name)
    : m_thread([this, name] { loop(name); })
{
}

ScriptThread::~ScriptThread()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_quit = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void ScriptThread::run(const std::function<void()>& job)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_job = &job;
    m_changed.notify_all();
    m_changed.wait(lock, [&] { return m_job == nullptr; });
}

void ScriptThread::loop(const std::string& name)
{
    constexpr std::size_t kMaxName = 15;
    (void)pthread_setname_np(pthread_self(), name.substr(0, kMaxName).c_str());
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [&] { return m_quit || m_job != nullptr; });
        if (m_job) {
            (*m_job)();
            m_job = nullptr;
            m_changed.notify_all();
        } else if (m_quit) {
            return;
        }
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
