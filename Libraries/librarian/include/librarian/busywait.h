#pragma once
// How long the library waits for a file that another program holds locked.
//
// Every wait for a busy library file (SQLite's busy handler, a busy prepare,
// a busy write tried again, a busy file while a library opens) ends within
// kBusyWaitLimit of the first refusal; the operation then fails as Busy.

#include <algorithm>
#include <chrono>
#include <thread>

namespace librarian
{

// The one setting: the longest wait for a busy library file.
constexpr std::chrono::milliseconds kBusyWaitLimit { 5000 };

// The end of one bounded wait, counted from its construction.
class BusyDeadline
{
public:
    BusyDeadline()
        : _end(std::chrono::steady_clock::now() + kBusyWaitLimit)
    {
    }

    bool passed() const { return std::chrono::steady_clock::now() >= _end; }

    // Sleeps `pause`, or less when the deadline comes first; false when it has passed.
    bool pause(std::chrono::milliseconds pause) const
    {
        const auto now = std::chrono::steady_clock::now();
        if (now >= _end)
            return false;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, _end - now));
        return true;
    }

private:
    std::chrono::steady_clock::time_point _end;
};

// Runs `work` again while it returns `busy`, pausing briefly between tries,
// until the deadline; the last result.
template <typename Code, typename Work> Code retryWhileBusy(Code busy, Work work)
{
    const BusyDeadline deadline;
    Code result = work();
    while (result == busy && deadline.pause(std::chrono::milliseconds(20)))
        result = work();
    return result;
}

} // namespace librarian
