#include "soundengine/dsp/filterfirstorder.h"

#include <algorithm>
#include <cmath>

namespace ulvoFilter
{

namespace
{

// Denormals would slow the next blocks down on a silent input.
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
    // y[n] = a (y[n-1] + x[n] - x[n-1]), a = RC / (RC + dt).
    const double rc = 1.0 / (2.0 * M_PI * static_cast<double>(cutoffHz));
    const double dt = 1.0 / static_cast<double>(sampleRate);
    m_coefficient = static_cast<float>(rc / (rc + dt));
    m_passThrough = false;
}

bool FilterFirstOrder::atRest() const noexcept
{
    if (m_passThrough)
        return true;
    for (unsigned int c = 0; c < m_channels; ++c) {
        if (m_lastIn[c] != 0.0f || m_lastOut[c] != 0.0f)
            return false;
    }
    return true;
}

void FilterFirstOrder::render(float** channels, unsigned int channelCount, unsigned int frames) noexcept
{
    if (m_passThrough || !channels)
        return;
    const unsigned int n = std::min(channelCount, m_channels);
    const float a = m_coefficient;
    unsigned int c = 0;
    // Two channels per pass: two independent recursions keep the pipeline busy.
    for (; c + 1 < n; c += 2) {
        float* x = channels[c];
        float* y = channels[c + 1];
        if (!x || !y)
            break;
        float inX = m_lastIn[c], outX = m_lastOut[c];
        float inY = m_lastIn[c + 1], outY = m_lastOut[c + 1];
        for (unsigned int i = 0; i < frames; ++i) {
            const float sx = x[i];
            const float sy = y[i];
            outX = a * (outX + sx - inX);
            outY = a * (outY + sy - inY);
            inX = sx;
            inY = sy;
            x[i] = outX;
            y[i] = outY;
        }
        m_lastIn[c] = inX;
        m_lastIn[c + 1] = inY;
        m_lastOut[c] = flushDenormal(outX);
        m_lastOut[c + 1] = flushDenormal(outY);
    }
    for (; c < n; ++c) {
        float* x = channels[c];
        if (!x)
            continue;
        float lastIn = m_lastIn[c];
        float lastOut = m_lastOut[c];
        for (unsigned int i = 0; i < frames; ++i) {
            const float in = x[i];
            lastOut = a * (lastOut + in - lastIn);
            lastIn = in;
            x[i] = lastOut;
        }
        m_lastIn[c] = lastIn;
        m_lastOut[c] = flushDenormal(lastOut);
    }
}

} // namespace ulvoFilter
