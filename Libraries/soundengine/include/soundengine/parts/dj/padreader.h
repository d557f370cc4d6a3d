#pragma once
// The pad's four-point sample reader: one channel of interleaved data at a
// fractional frame, a blend of the parabolas through the first three and the
// last three of the four frames around it. Past the data's ends the frames
// wrap when looped, else they read 0. No allocation: the audio thread's.

#include <cstdint>

namespace padreader
{

template <typename T>
inline float interpolate(
    const T* data, int channels, int channel, long frames, double x, bool looped, float scale) noexcept
{
    const auto k = static_cast<long>(x);
    const auto t = static_cast<float>(x - static_cast<double>(k));
    const auto at = [&](long i) -> float {
        if (i < 0)
            i = looped ? frames - 1 : -1;
        else if (i >= frames)
            i = looped ? i - frames : -1;
        return i < 0 || i >= frames ? 0.0f : static_cast<float>(data[i * channels + channel]) * scale;
    };
    const float ym = at(k - 1), y0 = at(k), y1 = at(k + 1), y2 = at(k + 2);
    const float h0 = (ym + y1) * 0.5f - y0;
    const float h1 = (y0 + y2) * 0.5f - y1;
    const float p0 = ym + (y0 - ym - h0) * (t + 1.0f) + h0 * (t + 1.0f) * (t + 1.0f);
    const float p1 = y0 + (y1 - y0 - h1) * t + h1 * t * t;
    return (1.0f - t) * p0 + t * p1;
}

} // namespace padreader
