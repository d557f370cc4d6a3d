#pragma once
// The render tool's named threads that run script actions ("at SECONDS on
// midi set ..."), as a controller's thread writes properties in the
// program. Each thread is started on first use and joined at the end.

#include <QString>

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace enginetool
{

// The name of the calling thread.
QString currentThreadName();

class ScriptThread
{
public:
    // Starts the thread, named `name` (cut to the 15 bytes a thread name holds).
    explicit ScriptThread(const std::string& name);
    ~ScriptThread();
    ScriptThread(const ScriptThread&) = delete;
    ScriptThread& operator=(const ScriptThread&) = delete;

    // Runs `job` on the thread; returns once it is done.
    void run(const std::function<void()>& job);

private:
    void loop(const std::string& name);

    std::mutex m_mutex;
    std::condition_variable m_changed;
    const std::function<void()>* m_job = nullptr;
    bool m_quit = false;
    std::thread m_thread;
};

class ScriptThreads
{
public:
    // The thread of that name, started on first use.
    ScriptThread& thread(const std::string& name);

private:
    std::map<std::string, std::unique_ptr<ScriptThread>> m_threads;
};

} // namespace enginetool
