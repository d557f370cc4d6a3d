#pragma once
// The DSP library's first-order high-pass filter: one state per channel (at
// most kMaxChannels), zero at construction. A rate or cut-off that cannot make
// a filter (not finite, not above 0, cut-off at or above half the rate) makes
// one that passes its input unchanged. render() allocates nothing.

#include <array>

namespace ulvoFilter
{

class FilterFirstOrder
{
public:
    static constexpr unsigned int kMaxChannels = 8;

    FilterFirstOrder(float cutoffHz, unsigned int channels, float sampleRate);

    // Filters the first min(channelCount, channels) arrays in place.
    void render(float** channels, unsigned int channelCount, unsigned int frames) noexcept;

    unsigned int channels() const noexcept { return m_channels; }
    float coefficient() const noexcept { return m_coefficient; }
    // Whether silence in gives silence out: every channel's state is zero
    // (or the filter passes its input unchanged).
    bool atRest() const noexcept;

private:
    float m_coefficient = 1.0f;
    unsigned int m_channels = 0;
    bool m_passThrough = true;
    std::array<float, kMaxChannels> m_lastIn {};
    std::array<float, kMaxChannels> m_lastOut {};
};

} // namespace ulvoFilter
