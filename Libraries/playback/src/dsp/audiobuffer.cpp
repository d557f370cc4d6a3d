#include "playback/dsp/audiobuffer.h"

#include "soundengine/framework/qkstreaminfo.h"

#include <algorithm>
#include <cstring>

namespace ulvo
{

AudioBuffer::AudioBuffer()
{
    setupBuffer(kInitialFrames);
}

AudioBuffer::~AudioBuffer() = default;

void AudioBuffer::setupBuffer(long frames)
{
    if (frames > m_capacity) {
        for (int c = 0; c < kChannels; ++c) {
            m_channels[static_cast<size_t>(c)] = std::make_unique<float[]>(static_cast<size_t>(frames));
            m_pointers[static_cast<size_t>(c)] = m_channels[static_cast<size_t>(c)].get();
        }
        m_capacity = frames;
    }
    clear();
}

bool AudioBuffer::reset(qkStreamInfo* info)
{
    if (info)
        setupBuffer(info->getMaxFrames());
    return true;
}

void AudioBuffer::clear() noexcept
{
    for (float* channel : m_pointers)
        std::memset(channel, 0, sizeof(float) * static_cast<size_t>(m_capacity));
}

void AudioBuffer::clear(long frames) noexcept
{
    const long n = std::clamp(frames, 0L, m_capacity);
    for (float* channel : m_pointers)
        std::memset(channel, 0, sizeof(float) * static_cast<size_t>(n));
}

namespace AudioBufferUtils
{

void add(float* dst, const float* src, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        dst[i] += src[i];
}

void stereoAdd(float** dst, float** src, int n) noexcept
{
    add(dst[0], src[0], n);
    add(dst[1], src[1], n);
}

void addWithGain(float* dst, const float* src, int n, float gain) noexcept
{
    for (int i = 0; i < n; ++i)
        dst[i] += src[i] * gain;
}

void stereoAddWithGain(float** dst, float** src, int n, float gain) noexcept
{
    addWithGain(dst[0], src[0], n, gain);
    addWithGain(dst[1], src[1], n, gain);
}

float addWithGainRamp(float* dst, const float* src, int n, float gain, float step) noexcept
{
    for (int i = 0; i < n; ++i) {
        dst[i] += src[i] * gain;
        gain += step;
    }
    return gain;
}

void stereoAddWithGainRamp(float** dst, float** src, int n, float gain, float step) noexcept
{
    addWithGainRamp(dst[0], src[0], n, gain, step);
    addWithGainRamp(dst[1], src[1], n, gain, step);
}

void xfadeWithGainRamp(float* dst, const float* src, int n, float gain, float step) noexcept
{
    for (int i = 0; i < n; ++i) {
        dst[i] += (src[i] - dst[i]) * gain;
        gain += step;
    }
}

void stereoXfadeWithGainRamp(float** dst, float** src, int n, float gain, float step) noexcept
{
    xfadeWithGainRamp(dst[0], src[0], n, gain, step);
    xfadeWithGainRamp(dst[1], src[1], n, gain, step);
}

void applyFade(float* buf, unsigned int n, float gain, float step) noexcept
{
    for (unsigned int i = 0; i < n; ++i) {
        buf[i] *= gain;
        gain = std::clamp(gain + step, 0.0f, 1.0f);
    }
}

void applyStereoFade(float** buf, unsigned int numChannels, unsigned int n, float gain, float step) noexcept
{
    for (unsigned int c = 0; c < numChannels; ++c)
        applyFade(buf[c], n, gain, step);
}

} // namespace AudioBufferUtils

} // namespace ulvo
