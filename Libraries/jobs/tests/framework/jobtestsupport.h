#pragma once
// Jobs whose progress the tests steer, a recording progress sink, and a
// controller on a real state tree whose idle thread is the test's thread.

#include "jobs/framework/jobcontroller.h"

#include "state/statemap.h"
#include "state/translator.h"
#include "state/translators/stringlisttranslator.h"

#include "testsupport/waituntil.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

namespace jobtest
{

// Runs the test thread's event loop (where the controller's queued calls
// arrive) until `condition` holds; false after `limit`.
inline bool pumpUntil(
    const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(20))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::sendPostedEvents();
    }
    return true;
}

// A latch a job waits on until the test opens it.
class Gate
{
public:
    void open()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    // Waits for the gate (or the abort flag, which is looked at every few
    // milliseconds); false when it timed out.
    bool pass(const std::atomic<bool>* abort = nullptr)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!m_open && !(abort != nullptr && abort->load())) {
            if (m_changed.wait_until(
                    lock, std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(5)))
                    == std::cv_status::timeout
                && std::chrono::steady_clock::now() >= deadline)
                return false;
        }
        return true;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

// A job that waits at its gate (when it has one), then ends as told.
class ScriptedJob : public Job
{
public:
    enum class End { Succeed, Fail, FailWithError };

    explicit ScriptedJob(Gate* gate = nullptr, End end = End::Succeed, int priority = 0)
        : m_gate(gate)
        , m_end(end)
        , m_priority(priority)
    {
    }

    int priority() const override { return m_priority; }

    std::function<void(const ThreadWeaver::JobPointer&)> onRun;
    // Called once the gate is passed, as the run ends. The controller deletes
    // a job soon after it has left: tests that look at jobs after that keep
    // their records through these two.
    std::function<void(const ThreadWeaver::JobPointer&)> onEnd;
    std::atomic<bool> started { false };
    std::atomic<bool> finished { false };

    using Job::reportProgress;
    using Job::reportProgressMessage;

protected:
    void run(ThreadWeaver::JobPointer self, ThreadWeaver::Thread*) override
    {
        started = true;
        if (onRun)
            onRun(self);
        if (m_gate != nullptr)
            m_gate->pass(&shouldAbort(self));
        if (onEnd)
            onEnd(self);
        if (shouldAbort(self).load())
            setStatus(Status_Aborted);
        else if (m_end == End::Fail)
            setStatus(Status_Failed);
        else if (m_end == End::FailWithError) {
            setError("Import failed", "The file could not be read.");
            setStatus(Status_Failed);
        }
        finished = true;
    }

private:
    Gate* const m_gate;
    const End m_end;
    const int m_priority;
};

// Every report a sink receives.
class RecordingSink : public ulvoWeaver::ProgressInterface
{
public:
    struct Report {
        ThreadWeaver::JobInterface* job;
        float progress;
        QString message;
    };
    void setProgress(const ThreadWeaver::JobPointer& job, float progress) override
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_reports.push_back({ job.data(), progress, QString() });
    }
    void setProgressMessage(const ThreadWeaver::JobPointer& job, const QString& message) override
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_reports.push_back({ job.data(), -2.0f, message });
    }
    std::vector<Report> reports() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_reports;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Report> m_reports;
};

// A controller "/Jobs" on a fresh state tree.
class ControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        map = ulvo::refptr<StateMap>(new StateMap(new TranslatorFactory, nullptr, true));
        map->captureIdleThreadId();
        controller = ulvo::refptr<JobController>(new JobController(nullptr, map.get()));
    }
    void TearDown() override
    {
        for (Gate* gate : gates)
            gate->open();
        controller.reset();
        pumpUntil([] { return true; });
    }

    Gate* newGate()
    {
        gates.push_back(new Gate);
        ownedGates.emplace_back(gates.back());
        return gates.back();
    }

    QStringList list(const char* name) const
    {
        const ulvo::refptr<Property> property = map->getProperty(std::string("/Jobs/") + name);
        const ulvo::refptr<Translator> translator = property->translator();
        auto* strings = qobject_cast<StringListTranslator*>(translator.get());
        return strings != nullptr ? strings->getQStringList() : QStringList { "<not a list>" };
    }
    ulvo::refptr<Property> property(const std::string& path) const { return map->getProperty(path); }

    // Enqueues one job from `make(i)` per worker of the queue (each should
    // wait at a gate) and waits until all of them run; false when they did not.
    bool occupyWorkers(const std::function<ScriptedJob*(int)>& make)
    {
        const int workers = controller->maximumNumberOfThreads();
        for (int i = 0; i < workers; ++i)
            controller->enqueueJob(make(i), "Busy", JobController::kIconDefault, true);
        return workers > 0 && pumpUntil([&] { return list("RunningJobs").size() == workers; });
    }

    // Waits until the controller has no job left.
    bool allJobsLeft()
    {
        return pumpUntil([&] { return list("AllJobs").isEmpty(); });
    }

    ulvo::refptr<StateMap> map;
    ulvo::refptr<JobController> controller;
    std::vector<Gate*> gates;
    std::vector<std::unique_ptr<Gate>> ownedGates;
};

} // namespace jobtest
