#include "soundengine/dsp/linbli.h"

#include <algorithm>
#include <cmath>

namespace
{

std::array<float, LinBli::kTaps * LinBli::kPhases> makeTable()
{
    std::array<float, LinBli::kTaps * LinBli::kPhases> t {};
    const double pi = 3.14159265358979323846;
    for (int p = 0; p < LinBli::kPhases; ++p) {
        const double fraction = static_cast<double>(p) / LinBli::kPhases;
        double sum = 0.0;
        std::array<double, LinBli::kTaps> taps {};
        for (int k = 0; k < LinBli::kTaps; ++k) {
            // Centred between taps 7 and 8, shifted by the fraction; a
            // slightly lowered cutoff against aliasing, Blackman window.
            const double x = static_cast<double>(k) - 7.0 - fraction;
            const double cutoff = 0.9;
            const double sinc = std::fabs(x) < 1e-12 ? cutoff : std::sin(pi * cutoff * x) / (pi * x);
            const double w = (x + 8.0) / 16.0;
            const double window
                = w <= 0.0 || w >= 1.0 ? 0.0 : 0.42 - 0.5 * std::cos(2.0 * pi * w) + 0.08 * std::cos(4.0 * pi * w);
            taps[static_cast<std::size_t>(k)] = sinc * window;
            sum += taps[static_cast<std::size_t>(k)];
        }
        for (int k = 0; k < LinBli::kTaps; ++k)
            t[static_cast<std::size_t>(p + LinBli::kPhases * k)]
                = static_cast<float>(taps[static_cast<std::size_t>(k)] * 0.975 / sum);
    }
    return t;
}

} // namespace

const std::array<float, LinBli::kTaps * LinBli::kPhases>& LinBli::table()
{
    static const std::array<float, kTaps* kPhases> t = makeTable();
    return t;
}

void LinBli::add(float amplitude, float fraction) noexcept
{
    const std::array<float, kTaps* kPhases>& t = table();
    const float f = std::isfinite(fraction) ? std::clamp(fraction, 0.0f, 1.0f) : 0.0f;
    const int phase = std::min(kPhases - 1, static_cast<int>(f * kPhases));
    for (int k = 0; k < kTaps; ++k)
        ring[static_cast<std::size_t>((index + k) & (kTaps - 1))]
            += amplitude * t[static_cast<std::size_t>(phase + kPhases * k)];
}
