#include "soundengine/dsp/filterfirstorder.h"

#include <algorithm>
#include <cmath>

namespace ulvoFilter
{

namespace
{

// A state decaying through denormals would slow the next blocks down on a
// silent input; the end of a block is the cheap place to drop it.
float flushDenormal(float v) noexcept
{
    return std::fabs(v) < 1e-20f ? 0.0f : v;
}

} // namespace

FilterFirstOrder::FilterFirstOrder(float cutoffHz, unsigned int channels, float sampleRate)
    : m_channels(std::min(channels, kMaxChannels))
{
    const bool usable = std::isfinite(cutoffHz) && std::isfinite(sampleRate) && cutoffHz > 0.0f && sampleRate > 0.0f
        && cutoffHz < 0.5f * sampleRate;
    if (!usable)
        return;
    constexpr float kPi = 3.1415927f;
    constexpr float kQuarterPi = 0.7853982f;
    const float k = cutoffHz * kPi / sampleRate;
    m_a1 = -std::sin(kQuarterPi - k) / std::sin(kQuarterPi + k);
    m_b0 = (1.0f - m_a1) * 0.5f;
    m_b1 = -m_b0;
    m_passThrough = false;
}

FilterFirstOrder::FilterFirstOrder(FilterFirstOrder&& other) noexcept
{
    takeOver(other);
}

FilterFirstOrder& FilterFirstOrder::operator=(FilterFirstOrder&& other) noexcept
{
    if (this != &other)
        takeOver(other);
    return *this;
}

void FilterFirstOrder::takeOver(FilterFirstOrder& other) noexcept
{
    m_state = other.m_state;
    m_a1 = other.m_a1;
    m_b0 = other.m_b0;
    m_b1 = other.m_b1;
    m_channels = other.m_channels;
    m_passThrough = other.m_passThrough;
    // An emptied filter renders nothing until a new one is assigned to it.
    other.m_state.fill(0.0f);
    other.m_a1 = other.m_b0 = other.m_b1 = 0.0f;
    other.m_channels = 0;
    other.m_passThrough = false;
}

bool FilterFirstOrder::atRest() const noexcept
{
    if (m_passThrough)
        return true;
    return std::all_of(m_state.begin(), m_state.begin() + m_channels, [](float s) { return s == 0.0f; });
}

void FilterFirstOrder::render(float** channels, unsigned int channelCount, unsigned int frames) noexcept
{
    if (m_passThrough || !channels || frames == 0)
        return;
    const unsigned int n = std::min(channelCount, m_channels);
    const float a1 = m_a1, b0 = m_b0, b1 = m_b1;
    unsigned int c = 0;
    // Two channels per pass: two independent recursions keep the pipeline busy.
    for (; c + 1 < n; c += 2) {
        float* x = channels[c];
        float* y = channels[c + 1];
        if (!x || !y)
            break;
        float sx = m_state[c], sy = m_state[c + 1];
        for (unsigned int i = 0; i < frames; ++i) {
            const float inX = x[i], inY = y[i];
            const float outX = b0 * inX + sx;
            const float outY = b0 * inY + sy;
            sx = b1 * inX - a1 * outX;
            sy = b1 * inY - a1 * outY;
            x[i] = outX;
            y[i] = outY;
        }
        m_state[c] = flushDenormal(sx);
        m_state[c + 1] = flushDenormal(sy);
    }
    for (; c < n; ++c) {
        float* x = channels[c];
        if (!x)
            continue;
        float s = m_state[c];
        for (unsigned int i = 0; i < frames; ++i) {
            const float in = x[i];
            const float out = b0 * in + s;
            s = b1 * in - a1 * out;
            x[i] = out;
        }
        m_state[c] = flushDenormal(s);
    }
}

} // namespace ulvoFilter
