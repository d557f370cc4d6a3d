#pragma once
// The tempo every synchronised deck follows, and the global clock that the
// engine advances once per audio block.

#include <atomic>

// The global clock: the engine time it has been advanced by.
class GlobalSyncable
{
public:
    // Audio thread, once per block; nothing without a rate.
    void audio(const double& sampleRate, unsigned frames) noexcept;
    // Seconds (any thread; may lag one block).
    double time() const noexcept { return m_time.load(std::memory_order_relaxed); }

private:
    std::atomic<double> m_time { 0.0 };
};

class GlobalSyncControl
{
public:
    // The range of tempos, in beats per minute, a user may set.
    static const double kMinUserEditableTempo;
    static const double kMaxUserEditableTempo;

    GlobalSyncable* globalSyncable() noexcept { return &m_syncable; }

private:
    GlobalSyncable m_syncable;
};
