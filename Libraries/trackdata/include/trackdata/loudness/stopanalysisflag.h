#pragma once
// The flag through which one party stops a running analysis; the analysis
// polls it from its own thread.

#include <atomic>
#include <cstdint>

class StopAnalysisFlag
{
public:
    void set(bool stop) { m_value.store(stop ? 1 : 0, std::memory_order_release); }
    bool get() const { return m_value.load(std::memory_order_acquire) == 1; }

private:
    std::atomic<std::int32_t> m_value { 0 };
};
