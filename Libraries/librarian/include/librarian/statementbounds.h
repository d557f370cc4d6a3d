#pragma once
// The bounds on every statement of a connection to a library file from
// elsewhere. Work: SQLite's progress handler interrupts a step once it has
// run a number of virtual-machine steps or used some processor time,
// whichever comes first, so that a file's own content can never hang the
// thread that reads it. Values: SQLite refuses any text or blob over a
// length, and a text read over a shorter one marks its row as damaged.
// Armed before each step; off until switched on. Shared by the connection
// and its statements.

#include "librarian/foreignfilebounds.h"

#include <atomic>
#include <cstdint>

struct sqlite3;

namespace librarian
{

class StatementBounds
{
public:
    StatementBounds() = default;
    StatementBounds(const StatementBounds&) = delete;
    StatementBounds& operator=(const StatementBounds&) = delete;

    // Bounds every step on `handle` from now on (again: with new limits).
    void switchOn(sqlite3* handle, const ForeignFileBounds& bounds);
    bool isOn() const { return _on.load(std::memory_order_relaxed); }

    // A new step starts with the whole budget. Cheap: no clock is read.
    void arm()
    {
        if (!isOn())
            return;
        _stepsLeft.store(_steps.load(std::memory_order_relaxed), std::memory_order_relaxed);
        _start.store(0, std::memory_order_relaxed);
        _exceeded.store(false, std::memory_order_relaxed);
    }
    // Whether the step since the last arm() was stopped by the bound.
    bool exceeded() const { return _exceeded.load(std::memory_order_relaxed); }

    // Texts longer than this are damaged values; 0 while off.
    int maxTextLength() const { return _maxTextLength.load(std::memory_order_relaxed); }
    int maxValueLength() const { return _maxValueLength.load(std::memory_order_relaxed); }

    static constexpr int kStepsPerCall = 1000;
    // The clock is read every this many calls (16 000 steps, some 100 µs):
    // reading it costs a system call.
    static constexpr int kCallsPerClockReading = 16;

private:
    static int check(void* data);

    std::atomic<bool> _on { false };
    std::atomic<std::int64_t> _steps { 0 };
    std::atomic<std::int64_t> _timeNanoseconds { 0 };
    std::atomic<int> _maxTextLength { 0 };
    std::atomic<int> _maxValueLength { 0 };
    std::atomic<std::int64_t> _stepsLeft { 0 };
    // Thread processor time at the step's first clock reading; 0 before it.
    std::atomic<std::int64_t> _start { 0 };
    std::atomic<int> _calls { 0 };
    std::atomic<bool> _exceeded { false };
};

} // namespace librarian
