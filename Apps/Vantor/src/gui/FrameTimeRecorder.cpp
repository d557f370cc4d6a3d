#include "gui/FrameTimeRecorder.h"

#include <algorithm>

FrameTimeRecorder::FrameTimeRecorder(int batchSize)
    : m_batchSize(static_cast<std::size_t>(std::max(batchSize, 1)))
{
    for (Batch& batch : m_batches)
        batch.samples.reserve(m_batchSize);
}

void FrameTimeRecorder::record(double milliseconds) noexcept
{
    Batch& batch = m_batches[static_cast<std::size_t>(m_filling)];
    if (batch.full.load(std::memory_order_acquire)) {
        m_dropped.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    batch.samples.push_back(milliseconds); // within the reserved room
    if (batch.samples.size() < m_batchSize)
        return;
    batch.sequence = ++m_sequence;
    batch.full.store(true, std::memory_order_release);
    m_filling ^= 1;
}

bool FrameTimeRecorder::takeFullBatch(std::vector<double>& samples)
{
    Batch* oldest = nullptr;
    for (Batch& batch : m_batches) {
        if (batch.full.load(std::memory_order_acquire) && (!oldest || batch.sequence < oldest->sequence))
            oldest = &batch;
    }
    if (!oldest)
        return false;
    samples.assign(oldest->samples.begin(), oldest->samples.end());
    oldest->samples.clear();
    oldest->full.store(false, std::memory_order_release);
    return true;
}
