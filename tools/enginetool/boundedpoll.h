#pragma once
// A wait of the render's main thread on another thread's work (the
// streaming thread, a records reader): polled, and bounded.

#include <chrono>
#include <thread>

namespace enginetool
{

// The common long limit of such a wait.
inline constexpr std::chrono::seconds kStreamLimit { 30 };

// Polls `done` every millisecond until it holds or `limit` has passed;
// false on the time-out.
template <typename Done>
[[nodiscard]] bool pollUntil(Done&& done, std::chrono::steady_clock::duration limit = kStreamLimit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace enginetool
