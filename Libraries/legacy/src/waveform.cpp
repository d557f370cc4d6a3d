#include "legacy/waveform.h"

#include <algorithm>
#include <cmath>

namespace Legacy
{

namespace
{

constexpr std::uint64_t kChunk = 49;

// Division by 32768 truncating toward zero, as the filters need it.
inline std::int64_t scale(std::int64_t v)
{
    return v / 32768;
}

// Decoded samples normally lie in -1..1; a NaN or a wild value must not make
// the conversion to an integer undefined.
inline std::int64_t toFixed(float s)
{
    if (!(s == s))
        return 0;
    s = std::clamp(s, -10000.0f, 10000.0f);
    return static_cast<std::int64_t>(s * 16383.0f);
}

} // namespace

void Waveform::calculateWaveformChunk(const float* samples, std::uint64_t out[4], std::uint64_t count)
{
    std::int64_t x1 = 0, x2 = 0;
    std::int64_t l1 = 0, l2 = 0, h1 = 0, h2 = 0, m1 = 0, m2 = 0, t1 = 0, t2 = 0;
    std::int64_t pl = 0, pm = 0, pt = 0, px = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::int64_t x = toFixed(samples[i]);
        const std::int64_t l = scale(25 * x + 50 * x1 + 25 * x2 + 61904 * l1 - 29236 * l2);
        const std::int64_t h = scale(30977 * x - 61954 * x1 + 30977 * x2 + 61904 * h1 - 29236 * h2);
        const std::int64_t m = scale(762 * h + 1525 * h1 + 763 * h2 + 45542 * m1 - 15824 * m2);
        const std::int64_t t = scale(23533 * x - 47067 * x1 + 23533 * x2 + 45542 * t1 - 15824 * t2);
        pl = std::max(pl, l < 0 ? -l : l);
        pm = std::max(pm, m < 0 ? -m : m);
        pt = std::max(pt, t < 0 ? -t : t);
        px = std::max(px, x < 0 ? -x : x);
        x2 = x1, x1 = x;
        l2 = l1, l1 = l;
        h2 = h1, h1 = h;
        m2 = m1, m1 = m;
        t2 = t1, t1 = t;
    }
    out[0] = static_cast<std::uint64_t>(pl) >> 7;
    out[1] = static_cast<std::uint64_t>(pm) >> 7;
    out[2] = static_cast<std::uint64_t>(pt) >> 7;
    out[3] = static_cast<std::uint64_t>(px) >> 7;
}

void Waveform::processWaveformBuffer(const float* samples, std::uint64_t point, std::uint64_t count)
{
    if (point >= kPoints)
        return;
    std::uint64_t sums[4] = {};
    std::uint64_t chunks = 0;
    if (samples && static_cast<std::int64_t>(count) > 0) {
        for (std::uint64_t at = 0; at < count;) {
            const std::uint64_t n = count - at >= kChunk + 1 ? kChunk : count - at;
            std::uint64_t out[4];
            calculateWaveformChunk(samples + at, out, n);
            for (int j = 0; j < 4; ++j)
                sums[j] += out[j];
            ++chunks;
            at += n;
        }
    }
    for (std::size_t j = 0; j < 4; ++j) {
        const std::uint64_t value = chunks ? sums[j] / chunks : 0;
        m_buffers[j][point] = static_cast<std::int8_t>(std::min<std::uint64_t>(value, 127));
    }
}

} // namespace Legacy
