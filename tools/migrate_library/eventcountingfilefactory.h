#pragma once
// A file factory whose files count every write and sync the library's file
// layer makes, and can stop the process or fail writes at a chosen event:
// the crash tests kill a migration at event k, or make write k report a full
// disk or an I/O error.

#include "ulvo/filefactory.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace migratetool
{

struct EventPlan {
    // After this write or sync was made: say so on standard error and wait
    // to be killed (0: never).
    std::uint64_t pauseAt = 0;
    // From this write on, every write fails (0: none); `full` makes it a
    // short write (a full disk), otherwise an I/O error. An I/O error hits
    // that one write only.
    std::uint64_t failWritesFrom = 0;
    bool full = true;
};

class EventCounter
{
public:
    explicit EventCounter(EventPlan plan)
        : _plan(plan)
    {
    }
    // Whether the next write may go ahead (false: it is to fail).
    bool writeAllowed();
    // Counts a write or sync that was made (or failed).
    void done();
    std::uint64_t events() const { return _events.load(); }
    bool full() const { return _plan.full; }

private:
    const EventPlan _plan;
    std::atomic<std::uint64_t> _events { 0 };
    std::atomic<std::uint64_t> _writes { 0 };
};

class EventCountingFileFactory : public ulvoFileFactory
{
public:
    explicit EventCountingFileFactory(std::shared_ptr<EventCounter> counter);
    ulvo::refptr<ulvoFile> createFile(const std::string& path, bool cache) override;

private:
    const std::shared_ptr<EventCounter> _counter;
};

} // namespace migratetool
