#include "soundengine/dsp/analysis/waveformoverview.h"

#include <algorithm>
#include <cmath>

namespace
{

std::int16_t toInt16(double v) noexcept
{
    return static_cast<std::int16_t>(std::clamp(v, -32768.0, 32767.0));
}

} // namespace

WaveformOverview::WaveformOverview(const void* data, int bits, int channels, int frames)
    : m_data(data)
    , m_float(bits == 32)
    , m_channels(std::max(channels, 1))
    , m_frames(data ? std::max(frames, 0) : 0)
{
    const long long values = static_cast<long long>(m_channels) * m_frames;
    const long long step = std::max(40LL * m_channels, 1LL);
    m_points.reserve(static_cast<std::size_t>(values / step + 1));
    // A point covers its 40 frames and the first value of the next point.
    double peak = 0.001;
    for (long long first = 0; first < values; first += step) {
        const long long last = std::min(first + step, values - 1);
        MinMax point;
        if (m_float) {
            const auto* x = static_cast<const float*>(m_data);
            float lo = 1.0f, hi = -1.0f;
            for (long long i = first; i <= last; ++i) {
                lo = x[i] < lo ? x[i] : lo;
                hi = x[i] > hi ? x[i] : hi;
            }
            point.minimum = lo > -1.0f ? static_cast<std::int16_t>(lo * 32767.0f) : std::int16_t(-32767);
            point.maximum = hi < 1.0f ? static_cast<std::int16_t>(hi * 32767.0f) : std::int16_t(32767);
            peak = std::max({ peak, static_cast<double>(hi), -static_cast<double>(lo) });
        } else {
            const auto* x = static_cast<const std::int16_t*>(m_data);
            std::int16_t lo = 32767, hi = -32768;
            for (long long i = first; i <= last; ++i) {
                lo = std::min(lo, x[i]);
                hi = std::max(hi, x[i]);
            }
            point.minimum = lo;
            point.maximum = hi;
            peak = std::max({ peak, static_cast<double>(hi), -static_cast<double>(lo) });
        }
        m_points.push_back(point);
    }
    if (!m_float)
        peak *= 1.0 / 32768.0;
    m_gain = static_cast<float>(std::exp(-0.5 * std::log(peak)));
    for (MinMax& p : m_points) {
        p.minimum = toInt16(std::trunc(p.minimum * static_cast<double>(m_gain)));
        p.maximum = toInt16(std::trunc(p.maximum * static_cast<double>(m_gain)));
    }
}

void WaveformOverview::render(float start, float span, float scale, int height, int columns, MinMax* out) const noexcept
{
    if (m_points.empty() || columns <= 0 || !out)
        return;
    start = std::isfinite(start) ? std::clamp(start, 0.0f, 1.0f) : 0.0f;
    span = std::isfinite(span) ? std::clamp(span, 0.0f, 1.0f) : 0.0f;
    const auto points = static_cast<long long>(static_cast<float>(m_points.size()) * span);
    if (points >= columns)
        renderFromPoints(start, span, 0.5f * scale * static_cast<float>(height) / 32768.0f, columns, out);
    else
        renderFromData(start, span, scale, height, columns, out);
}

void WaveformOverview::renderFromPoints(float start, float span, float unit, int columns, MinMax* out) const noexcept
{
    const int count = static_cast<int>(m_points.size());
    const int first = std::min(static_cast<int>(static_cast<float>(count) * start), count - 1);
    const float perColumn
        = static_cast<float>(static_cast<long long>(static_cast<float>(count) * span)) / static_cast<float>(columns);
    int from = first;
    for (int c = 0; c < columns; ++c) {
        const int to = std::min(count - 1, first + static_cast<int>(static_cast<float>(c) * perColumn));
        int lo = 32767, hi = -32768;
        for (int p = from; p <= to; ++p) {
            lo = std::min<int>(lo, m_points[static_cast<std::size_t>(p)].minimum);
            hi = std::max<int>(hi, m_points[static_cast<std::size_t>(p)].maximum);
        }
        double low = lo * static_cast<double>(unit);
        double high = hi * static_cast<double>(unit);
        if (low > -1.0)
            low -= 0.5;
        if (high < 1.0)
            high += 0.5;
        out[c] = { toInt16(std::trunc(low)), toInt16(std::trunc(high)) };
        from = std::max(from, to + 1);
    }
}

void WaveformOverview::renderFromData(
    float start, float span, float scale, int height, int columns, MinMax* out) const noexcept
{
    const double factor = m_float ? m_gain * 0.5 * scale * height : m_gain * (0.5 * scale * height / 32768.0);
    const long long first
        = std::min(static_cast<long long>(static_cast<double>(start) * m_frames), static_cast<long long>(m_frames));
    const double perColumn = static_cast<double>(span) * m_frames / columns;
    const auto awayFromZero = [](double v) {
        if (std::fabs(v) < 1.0)
            v += v < 0.0 ? -0.5 : 0.5;
        return toInt16(std::trunc(v));
    };
    long long previousEnd = first;
    for (int c = 0; c < columns; ++c) {
        long long end = c == 0 ? first + 1 : first + static_cast<long long>(c * perColumn);
        end = std::min(end, static_cast<long long>(m_frames));
        const long long begin = c == 0 ? first : std::max(previousEnd - 1, 0LL);
        double lo = 0.0, hi = 0.0;
        if (m_float) {
            const auto* x = static_cast<const float*>(m_data);
            float l = 1.0f, h = -1.0f;
            for (long long i = begin * m_channels; i < end * m_channels; ++i) {
                l = x[i] < l ? x[i] : l;
                h = x[i] > h ? x[i] : h;
            }
            lo = l;
            hi = h;
        } else {
            const auto* x = static_cast<const std::int16_t*>(m_data);
            int l = 32767, h = -32768;
            for (long long i = begin * m_channels; i < end * m_channels; ++i) {
                l = std::min<int>(l, x[i]);
                h = std::max<int>(h, x[i]);
            }
            lo = l;
            hi = h;
        }
        out[c] = { awayFromZero(lo * factor), awayFromZero(hi * factor) };
        previousEnd = end;
    }
}
