#include "soundengine/stretch/elastiqueaudiobuffer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

ElastiqueAudioBuffer::ElastiqueAudioBuffer(unsigned int channels)
    : m_channels(std::min(channels, kMaxChannels))
    , m_addresses(m_channels, nullptr)
{
}

void ElastiqueAudioBuffer::resetBuffer(unsigned int length)
{
    for (unsigned int c = 0; c < m_channels; ++c)
        m_storage[c].resize(length, 0.0f);
    resetAdresssesToStart();
    m_startPosition = 0.0;
    m_filled = false;
}

void ElastiqueAudioBuffer::resetAdresssesToStart() noexcept
{
    for (unsigned int c = 0; c < m_channels; ++c)
        m_addresses[c] = m_storage[c].data();
}

bool ElastiqueAudioBuffer::shiftAdresses(int frames) noexcept
{
    if (!(static_cast<std::int64_t>(frames) < static_cast<std::int64_t>(length()) - 1))
        return false;
    for (unsigned int c = 0; c < m_channels; ++c)
        m_addresses[c] += frames;
    return true;
}

float ElastiqueAudioBuffer::sampleAtPosition(unsigned int channel, double position) const noexcept
{
    // Nothing filled: silence, not whatever the storage held before.
    if (channel >= m_channels || m_storage[channel].empty() || validSamplesFilled() <= 0)
        return 0.0f;
    std::int64_t index = static_cast<std::int64_t>(m_offset)
        + (static_cast<std::int64_t>(std::trunc(position)) - static_cast<std::int64_t>(std::trunc(m_startPosition)));
    // A 32-bit frame index, saturated rather than wrapped.
    index = std::clamp<std::int64_t>(index, INT32_MIN, INT32_MAX);
    index = std::min<std::int64_t>(index, validSamplesFilled() - 1);
    index = std::max<std::int64_t>(index, 0);
    // Never past the storage, whatever the filled count says.
    index = std::min<std::int64_t>(index, static_cast<std::int64_t>(m_storage[channel].size()) - 1);
    return m_storage[channel][static_cast<std::size_t>(index)];
}

bool ElastiqueAudioBuffer::clip(double first, unsigned int count) noexcept
{
    if (!(first >= 0.0) || !(first < static_cast<double>(length())))
        return false;
    bool changed = false;
    const double end = first + count;
    const std::size_t size = length();
    for (std::size_t i = static_cast<std::size_t>(first); static_cast<double>(i) < end && i < size; ++i) {
        for (unsigned int c = 0; c < m_channels; ++c) {
            float& s = m_storage[c][i];
            if (s > 1.0f) {
                s = 1.0f;
                changed = true;
            } else if (s < -1.0f) {
                s = -1.0f;
                changed = true;
            }
        }
    }
    return changed;
}

bool ElastiqueAudioBuffer::findNoise() const noexcept
{
    if (m_channels == 0 || m_samplesFilled < 2)
        return false;
    bool noise = false;
    for (unsigned int c = 0; c < m_channels; ++c) {
        const std::vector<float>& s = m_storage[c];
        const std::size_t frames = std::min<std::size_t>(m_samplesFilled, s.size());
        bool rising = false;
        int run = 0;
        for (std::size_t j = 1; j < frames; ++j) {
            if (!(std::fabs(static_cast<double>(s[j - 1])) > 0.001 && std::fabs(static_cast<double>(s[j])) > 0.001))
                continue;
            const bool r = s[j] > s[j - 1];
            if (r != rising) {
                rising = r;
                if (++run > 3)
                    noise = true;
            } else {
                run = 0;
            }
        }
    }
    return noise;
}
