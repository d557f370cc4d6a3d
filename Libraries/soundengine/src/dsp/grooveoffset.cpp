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
    for (long i = 0; i < kMaxSixteenths; ++i) {
        const float v = i < n ? offsets[i] : 0.0f;
        m_offsets[static_cast<std::size_t>(i)] = std::isfinite(v) ? v : 0.0f;
    }
    m_hasGroove = true;
}

double GrooveOffset::at(double beat) const noexcept
{
    if (!m_hasGroove || !std::isfinite(beat))
        return 0.0;
    const double position = beat * 4.0;
    const double first = std::floor(position);
    const double fraction = position - first;
    const auto wrap = [this](double sixteenth) {
        const double m = std::fmod(sixteenth, static_cast<double>(m_barLength));
        return static_cast<std::size_t>(m < 0.0 ? m + m_barLength : m) % static_cast<std::size_t>(m_barLength);
    };
    const double a = m_offsets[wrap(first)];
    const double b = m_offsets[wrap(first + 1.0)];
    return a + (b - a) * fraction;
}
