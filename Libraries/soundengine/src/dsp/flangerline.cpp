#include "soundengine/dsp/flangerline.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

constexpr float kDenormal = 1e-8f;
constexpr float kEmphasis = 1.32f;

} // namespace

int FlangerLine::floatsFor(float rate) noexcept
{
    const float r = std::isfinite(rate) && rate > 0.0f ? std::min(rate, 384000.0f) : 44100.0f;
    return 2 * static_cast<int>(0.04f * r);
}

void FlangerLine::allocate(int floats)
{
    if (capacity() < floats)
        m_buffer.reset(static_cast<std::size_t>(std::max(0, floats)), kGuard);
}

int FlangerLine::capacity() const noexcept
{
    return static_cast<int>(m_buffer.count());
}

void FlangerLine::clear(int floats) noexcept
{
    m_length = std::min(floats, capacity()) & ~1;
    m_buffer.clear(static_cast<std::size_t>(m_length) + kGuard);
    m_write = 2;
    m_last[0] = m_last[1] = 0.0f;
    m_lowPass[0] = m_lowPass[1] = 0.0f;
}

void FlangerLine::frame(const float x[2], float feedback, float lowCut, const float delay[2], float y[2]) noexcept
{
    float* buf = m_buffer.data();
    const int length = m_length;
    float written[2];
    for (int c = 0; c < 2; ++c) {
        float f = m_last[c] * feedback;
        if (std::fabs(f) >= 2.0f)
            f = std::copysign(2.0f, f);
        const float v = x[c] + (f - 0.083333f * f * f * f) * 0.25f;
        float& lp = m_lowPass[c];
        lp += (v + kDenormal - lp) * lowCut;
        written[c] = v - lp;
    }
    // Right at p, left at p - 1.
    if (m_write <= 0) {
        std::memcpy(buf + length, buf, kGuard * sizeof(float));
        m_write = length - 1;
    } else {
        m_write -= 1;
    }
    const int p = m_write;
    buf[p] = written[1];
    buf[p - 1] = written[0];
    for (int c = 0; c < 2; ++c) {
        const float d = std::max(0.0f, delay[c]);
        // Never past the guard floats, whatever the smoothed times hold.
        const int whole = std::min(static_cast<int>(d), length / 2 - 2);
        const float f = d - static_cast<float>(whole);
        int q = (c == 0 ? p - 1 : p) + 2 * whole;
        if (q >= length)
            q -= length;
        const float x1 = buf[q] + (buf[q + 2] - buf[q]) * f;
        const float x2 = f + 0.5f <= 1.0f ? buf[q] + (buf[q + 2] - buf[q]) * (f + 0.5f)
                                          : buf[q + 2] + (buf[q + 4] - buf[q + 2]) * (f - 0.5f);
        float& last = m_last[c];
        last += ((x1 + x2) * 0.5f - last) * kEmphasis;
        y[c] = last;
    }
    m_write -= 1;
}
