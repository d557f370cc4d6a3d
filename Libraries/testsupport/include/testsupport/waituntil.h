#pragma once
// Polls a condition that another thread makes true.

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

namespace testsupport
{

// True once `condition` holds; false when `limit` passed first. The default
// is generous: a sanitizer build on a busy machine is many times slower.
// The pause between looks starts short and doubles up to a millisecond, so a
// condition another thread makes true at once costs microseconds (tests wait
// thousands of times in step with a thread), a long wait little processor.
inline bool waitUntil(
    const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(60))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::chrono::microseconds pause(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(pause);
        pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace testsupport
