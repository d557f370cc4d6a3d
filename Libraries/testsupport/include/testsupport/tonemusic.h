#pragma once
// A generated track for the stretcher: two tones (220 and 660 Hz) and a
// little noise, so that it has something to keep; with `beatClicks` a 5 ms
// click every half second as well. The same `seed` gives the same frames.

#include <cmath>
#include <cstddef>
#include <vector>

namespace testsupport
{

inline std::vector<float> toneMusic(long frames, unsigned seed, double rate, bool beatClicks = false)
{
    constexpr double kPi = 3.14159265358979323846;
    std::vector<float> v(static_cast<std::size_t>(frames > 0 ? frames : 0));
    unsigned x = seed;
    for (std::size_t i = 0; i < v.size(); ++i) {
        x = x * 1664525u + 1013904223u;
        const double t = static_cast<double>(i) / rate;
        const double click = beatClicks && std::fmod(t, 0.5) < 0.005 ? 0.3 : 0.0;
        v[i] = static_cast<float>(0.3 * std::sin(2.0 * kPi * 220.0 * t) + 0.2 * std::sin(2.0 * kPi * 660.0 * t) + click
            + 0.05 * (static_cast<double>(x >> 8) / 16777216.0 - 0.5));
    }
    return v;
}

} // namespace testsupport
