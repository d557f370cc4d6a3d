#include "soundengine/dsp/filterfirstorder.h"

#include <algorithm>
#include <cmath>

namespace ulvoFilter
{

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

void FilterFirstOrder::render(float** channels, unsigned int channelCount, unsigned int frames) noexcept
{
    if (m_passThrough || !channels)
        return;
    const unsigned int n = std::min(channelCount, m_channels);
    const float a = m_coefficient;
    for (unsigned int c = 0; c < n; ++c) {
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
        // Denormals would slow the next blocks down on a silent input.
        m_lastIn[c] = lastIn;
        m_lastOut[c] = std::fabs(lastOut) < 1e-20f ? 0.0f : lastOut;
    }
}

} // namespace ulvoFilter
