#pragma once
// Frame times of one kind, recorded on the render thread and collected in
// whole batches on the thread that owns the recorder.
//
// Two batches of room are reserved up front: the render thread fills one
// while the other waits to be collected, so recording allocates nothing,
// takes no lock and never holds more than one batch per buffer. While both
// are full and not yet collected, new samples are dropped.

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

class FrameTimeRecorder
{
public:
    explicit FrameTimeRecorder(int batchSize);

    // Render thread only.
    void record(double milliseconds) noexcept;
    // Owner thread only: the samples of the oldest full batch, which is then
    // emptied (its room kept); false when no batch is full.
    bool takeFullBatch(std::vector<double>& samples);

    std::size_t batchSize() const { return m_batchSize; }
    // The samples dropped because both batches were full.
    std::uint64_t dropped() const { return m_dropped.load(std::memory_order_relaxed); }

private:
    struct Batch {
        std::vector<double> samples;
        std::atomic<bool> full { false };
        std::uint64_t sequence = 0; // written before `full` is set
    };

    const std::size_t m_batchSize;
    std::array<Batch, 2> m_batches;
    int m_filling = 0; // render thread
    std::uint64_t m_sequence = 0; // render thread
    std::atomic<std::uint64_t> m_dropped { 0 };
};
