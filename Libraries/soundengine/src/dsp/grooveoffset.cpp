#include "soundengine/dsp/grooveoffset.h"

#include <algorithm>
#include <cmath>

GrooveOffset::GrooveOffset() = default;

void GrooveOffset::setBarLength(double beatsPerBar) noexcept
{
    if (!std::isfinite(beatsPerBar))
        return;
    const double sixteenths = std::trunc(4.0 * beatsPerBar + 0.1);
    m_barLength = static_cast<int>(std::clamp(sixteenths, 1.0, static_cast<double>(kMaxSixteenths)));
}

void GrooveOffset::setGroove(const float* offsets, long count) noexcept
{
    if (!offsets || count < 1)
        return;
    const long n = std::min<long>(count, kMaxSixteenths);
    m_offsets.fill(0.0f);
    for (long i = 0; i < n; ++i) {
        const float v = offsets[i];
        m_offsets[static_cast<std::size_t>(i)] = std::isfinite(v) ? v : 0.0f;
    }
    m_offsets[static_cast<std::size_t>(n)] = m_offsets[0];
    m_count = static_cast<int>(n);
    m_hasGroove = true;
}

double GrooveOffset::at(double beat) const noexcept
{
    if (!m_hasGroove || !std::isfinite(beat))
        return 0.0;
    const double position = beat * 4.0;
    const double first = std::floor(position);
    const double fraction = position - first;
    double inBar = std::fmod(first, static_cast<double>(m_barLength));
    if (inBar < 0.0)
        inBar += m_barLength;
    // A bar longer than the groove repeats the groove.
    const auto k = static_cast<std::size_t>(static_cast<int>(inBar) % m_count);
    const float a = m_offsets[k];
    const float b = m_offsets[k + 1];
    return static_cast<double>(static_cast<float>(a + static_cast<float>(fraction) * (b - a)));
}
