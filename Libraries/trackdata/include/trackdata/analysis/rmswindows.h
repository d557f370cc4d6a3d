#pragma once
// A stream of mono samples cut into windows of 1/630 s, each measured in the
// nine RMS bands and handed to a consumer. The onset detection and the
// waveform of a track both see the track this way.

#include "trackdata/analysis/rmsdetection.h"

#include <algorithm>
#include <cstdint>
#include <vector>

class RmsWindows
{
public:
    explicit RmsWindows(float sampleRate);

    std::uint32_t windowSize() const { return m_windowSize; }
    const RmsDetection& rmsDetection() const { return m_rmsDetection; }

    // Feeds `count` samples; `position` is the number of samples fed before.
    // The first window of the track and the first window of every later call
    // are completed in the carry; they reach the consumer at the position of
    // the sample after them. Every other window reaches the consumer at its
    // own position, and `afterWindow(position)` runs after it.
    template <typename AfterWindow>
    void process(const float* samples, std::uint64_t count, std::uint64_t position, RmsInterface* consumer,
        AfterWindow&& afterWindow)
    {
        std::uint64_t used = 0;
        if (m_carryCount < m_windowSize) {
            while (m_carryCount < m_windowSize && used < count) {
                m_carry[m_carryCount++] = samples[used++];
                ++position;
            }
            if (m_carryCount < m_windowSize)
                return;
            m_rmsDetection.processBlock(m_windowSize, m_carry.data(), static_cast<std::int64_t>(position), consumer);
        }
        while (count - used >= m_windowSize) {
            m_rmsDetection.processBlock(m_windowSize, samples + used, static_cast<std::int64_t>(position), consumer);
            afterWindow(position);
            position += m_windowSize;
            used += m_windowSize;
        }
        m_carryCount = static_cast<std::uint32_t>(count - used);
        std::copy(samples + used, samples + count, m_carry.begin());
    }

    void process(const float* samples, std::uint64_t count, std::uint64_t position, RmsInterface* consumer)
    {
        process(samples, count, position, consumer, [](std::uint64_t) {});
    }

private:
    RmsDetection m_rmsDetection;
    std::uint32_t m_windowSize;
    std::uint32_t m_carryCount = 0;
    std::vector<float> m_carry;
};
