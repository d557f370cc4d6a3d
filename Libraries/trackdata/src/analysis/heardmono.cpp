#include "trackdata/analysis/heardmono.h"

std::size_t HeardMono::read(ulvoAudioFormatReader& reader, float* out, std::size_t startFrame, std::size_t count)
{
    if (reader.numChannels() != 2)
        return reader.getFramesAsMono(out, startFrame, count);
    if (m_left.size() < count) {
        m_left.resize(count);
        m_right.resize(count);
    }
    float* channels[2] = { m_left.data(), m_right.data() };
    const std::size_t frames = reader.getFrames(channels, startFrame, count, 2);
    double mean = 0.0;
    double difference = 0.0;
    for (std::size_t i = 0; i < frames; ++i) {
        const double sum = static_cast<double>(m_left[i]) + static_cast<double>(m_right[i]);
        const double apart = static_cast<double>(m_left[i]) - static_cast<double>(m_right[i]);
        mean += sum * sum;
        difference += apart * apart;
    }
    if (difference > kCancelled * mean)
        m_difference = true;
    else if (mean >= difference)
        m_difference = false;
    const float sign = m_difference ? -1.0f : 1.0f;
    for (std::size_t i = 0; i < frames; ++i)
        out[i] = (m_left[i] + sign * m_right[i]) * 0.5f;
    return frames;
}
