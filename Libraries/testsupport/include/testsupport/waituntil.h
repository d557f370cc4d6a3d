#pragma once
// Polls a condition that another thread makes true.

#include <chrono>
#include <functional>
#include <thread>

namespace testsupport
{

// True once `condition` holds; false when `limit` passed first. The default
// is generous: a sanitizer build on a busy machine is many times slower.
inline bool waitUntil(
    const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(60))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace testsupport
