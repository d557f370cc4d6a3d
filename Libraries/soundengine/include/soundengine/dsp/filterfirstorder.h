#pragma once
// The DSP library's first-order high-pass over several channels in place: the
// bilinear design, no gain at 0 Hz and unit gain at half the sample rate. One
// state per channel (at most kMaxChannels), zero at construction. A rate or
// cut-off that cannot make a filter (not finite, not above 0, cut-off at or
// above half the rate) makes one that passes its input unchanged. It can be
// moved, not copied; a new cut-off or rate is a new filter move-assigned over
// the old one. render() allocates nothing.

#include <array>

namespace ulvoFilter
{

class FilterFirstOrder
{
public:
    static constexpr unsigned int kMaxChannels = 8;

    FilterFirstOrder(float cutoffHz, unsigned int channels, float sampleRate);
    // The source is left with no channels and all coefficients 0.
    FilterFirstOrder(FilterFirstOrder&& other) noexcept;
    FilterFirstOrder& operator=(FilterFirstOrder&& other) noexcept;
    FilterFirstOrder(const FilterFirstOrder&) = delete;
    FilterFirstOrder& operator=(const FilterFirstOrder&) = delete;
    ~FilterFirstOrder() = default;

    // Filters the first min(channelCount, channels) arrays in place: for each
    // frame and channel y = b0·x + s, s = b1·x − a1·y.
    void render(float** channels, unsigned int channelCount, unsigned int frames) noexcept;

    unsigned int channels() const noexcept { return m_channels; }
    float a1() const noexcept { return m_a1; }
    float b0() const noexcept { return m_b0; }
    float b1() const noexcept { return m_b1; }
    bool passesThrough() const noexcept { return m_passThrough; }
    // Whether silence in gives silence out: every channel's state is zero
    // (or the filter passes its input unchanged).
    bool atRest() const noexcept;

private:
    void takeOver(FilterFirstOrder& other) noexcept;

    std::array<float, kMaxChannels> m_state {};
    float m_a1 = 0.0f;
    float m_b0 = 1.0f;
    float m_b1 = 0.0f;
    unsigned int m_channels = 0;
    bool m_passThrough = true;
};

} // namespace ulvoFilter
