#include "playback/deck/source/memorysampleprovider.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

MemorySampleProvider::MemorySampleProvider(std::vector<float> left, std::vector<float> right, double sampleRate)
    : m_left(std::move(left))
    , m_right(std::move(right))
    , m_length(static_cast<long>(std::min(m_left.size(), m_right.size())))
    , m_sampleRate(sampleRate)
    , m_streamed(m_length)
{
}

bool MemorySampleProvider::isPositionStreamed(int samplePos)
{
    return samplePos >= 0 && samplePos < m_streamed.load(std::memory_order_relaxed);
}

void MemorySampleProvider::readOneSample(double const& samplePos, unsigned int channels, float* frame)
{
    if (channels == 0)
        return;
    const bool inside = samplePos >= 0.0 && samplePos < static_cast<double>(m_length);
    const long i = inside ? static_cast<long>(samplePos) : 0;
    const std::size_t a = static_cast<std::size_t>(i);
    float l = 0.0f;
    float r = 0.0f;
    if (inside) {
        const float frac = static_cast<float>(samplePos - static_cast<double>(i));
        l = m_left[a];
        r = m_right[a];
        // The last frame fades towards silence beyond it.
        const float nextL = i + 1 < m_length ? m_left[a + 1] : 0.0f;
        const float nextR = i + 1 < m_length ? m_right[a + 1] : 0.0f;
        if (frac != 0.0f) {
            l += (nextL - l) * frac;
            r += (nextR - r) * frac;
        }
    }
    frame[0] = l;
    if (channels > 1)
        frame[1] = r;
    for (unsigned int c = 2; c < channels; ++c)
        frame[c] = 0.0f;
}

void MemorySampleProvider::readSamples(
    float** channels, std::uint32_t channelCount, std::int32_t start, std::uint32_t count)
{
    float frame[2];
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::int64_t at = static_cast<std::int64_t>(start) + i;
        readFrame(static_cast<std::int32_t>(std::clamp<std::int64_t>(at, INT32_MIN, INT32_MAX)), 2, frame);
        for (std::uint32_t c = 0; c < channelCount && c < 2; ++c)
            channels[c][i] = frame[c];
    }
}

std::int32_t MemorySampleProvider::getTotalLength()
{
    return static_cast<std::int32_t>(std::min<long>(m_length, INT32_MAX));
}

void MemorySampleProvider::readInterpolatedFrame(double position, unsigned int, float* frame)
{
    readOneSample(directionTranslator()->fromVirtualPosition(position), 2, frame);
}

void MemorySampleProvider::readFrame(std::int32_t position, unsigned int, float* frame)
{
    const double at = std::floor(directionTranslator()->fromVirtualPosition(static_cast<double>(position)));
    readOneSample(at, 2, frame);
}
