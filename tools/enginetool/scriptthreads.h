#pragma once
// The render tool's named threads that run script actions ("at SECONDS on
// midi set ..."), as a controller's thread writes properties in the
// program. Each thread is started on first use and stopped at the end.

#include "ulvo/thread.h"

#include <QString>

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace enginetool
{

// The name of the calling thread.
QString currentThreadName();

// A worker thread of the program's kind (its per-thread setup, its name cut
// as the system keeps it) that runs one job at a time for the caller.
class ScriptThread : public ulvo::Thread
{
public:
    // Starts the thread, named `name`.
    explicit ScriptThread(std::string name);
    ~ScriptThread() override;
    ScriptThread(const ScriptThread&) = delete;
    ScriptThread& operator=(const ScriptThread&) = delete;

    // Runs `job` on the thread; returns once it is done.
    void runJob(const std::function<void()>& job);

protected:
    void run() override;

private:
    const std::string m_name;
    std::mutex m_jobMutex;
    std::condition_variable m_jobDone;
    const std::function<void()>* m_job = nullptr;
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
