#include "librarian/statementbounds.h"

#include <sqlite3.h>

#include <chrono>
#include <ctime>

namespace librarian
{

namespace
{

// The processor time the calling thread has used, in nanoseconds: waiting
// for a slow drive or a busy machine does not count.
std::int64_t threadNanoseconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

} // namespace

void StatementBounds::switchOn(sqlite3* handle, const ForeignFileBounds& bounds)
{
    _steps.store(bounds.statementSteps, std::memory_order_relaxed);
    _timeNanoseconds.store(
        std::chrono::duration_cast<std::chrono::nanoseconds>(bounds.statementTime).count(), std::memory_order_relaxed);
    _maxTextLength.store(bounds.maxTextLength, std::memory_order_relaxed);
    _maxValueLength.store(bounds.maxValueLength, std::memory_order_relaxed);
    sqlite3_limit(handle, SQLITE_LIMIT_LENGTH, bounds.maxValueLength);
    _on.store(true, std::memory_order_relaxed);
    arm();
    sqlite3_progress_handler(handle, kStepsPerCall, &StatementBounds::check, this);
}

int StatementBounds::check(void* data)
{
    auto* self = static_cast<StatementBounds*>(data);
    if (self->_exceeded.load(std::memory_order_relaxed))
        return 1;
    const std::int64_t left = self->_stepsLeft.load(std::memory_order_relaxed) - kStepsPerCall;
    self->_stepsLeft.store(left, std::memory_order_relaxed);
    bool exceeded = left < 0;
    const int calls = self->_calls.load(std::memory_order_relaxed) + 1;
    self->_calls.store(calls, std::memory_order_relaxed);
    if (!exceeded && calls % kCallsPerClockReading == 1) {
        const std::int64_t now = threadNanoseconds();
        const std::int64_t start = self->_start.load(std::memory_order_relaxed);
        if (start == 0)
            self->_start.store(now, std::memory_order_relaxed);
        else
            exceeded = now - start > self->_timeNanoseconds.load(std::memory_order_relaxed);
    }
    if (exceeded)
        self->_exceeded.store(true, std::memory_order_relaxed);
    return exceeded ? 1 : 0;
}

} // namespace librarian
