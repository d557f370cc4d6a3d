#include "playback/mixer/blocks/channelvolume.h"

#include "soundengine/framework/qkstreaminfo.h"

#include <cmath>
#include <cstring>

ChannelVolume::~ChannelVolume() = default;

void ChannelVolume::setTargetVolume(float gain)
{
    if (std::isfinite(gain))
        m_target.store(gain, std::memory_order_relaxed);
}

float ChannelVolume::targetVolume() const
{
    return m_target.load(std::memory_order_relaxed);
}

void ChannelVolume::audio(
    unsigned int numIn, float** in, unsigned int numOut, float** out, unsigned int frames, long&, long offset) noexcept
{
    const float target = m_target.load(std::memory_order_relaxed);
    if (numIn < 2 || numOut < 2 || !in || !out) {
        m_current = target;
        return;
    }
    if (m_current != target) {
        if (frames > 0) {
            const float step = (target - m_current) / static_cast<float>(frames);
            for (int c = 0; c < 2; ++c) {
                const float* x = in[c] + offset;
                float* y = out[c] + offset;
                for (unsigned int i = 0; i < frames; ++i)
                    y[i] = x[i] * (m_current + static_cast<float>(i) * step);
            }
        }
        m_current = target;
        return;
    }
    if (m_current == 1.0f) {
        for (int c = 0; c < 2; ++c) {
            if (in[c] != out[c])
                std::memmove(out[c] + offset, in[c] + offset, sizeof(float) * frames);
        }
        return;
    }
    for (int c = 0; c < 2; ++c) {
        const float* x = in[c] + offset;
        float* y = out[c] + offset;
        for (unsigned int i = 0; i < frames; ++i)
            y[i] = x[i] * m_current;
    }
}

RVM2000ChannelFader::RVM2000ChannelFader()
    : m_position(0.0f)
{
}

RVM2000ChannelFader::~RVM2000ChannelFader() = default;

void RVM2000ChannelFader::setTargetVolume(float position)
{
    if (!std::isfinite(position))
        return;
    m_position.store(position, std::memory_order_relaxed);
    m_fader.setFaderPosition(position);
}

float RVM2000ChannelFader::targetVolume() const
{
    return m_fader.getTargetVolume();
}

bool RVM2000ChannelFader::reset(qkStreamInfo* info)
{
    if (info)
        m_fader.setSampleRate(info->getSampleRate());
    // Before the stream runs there is nothing to glide from: the position
    // given so far is taken at once.
    if (!m_rendered.load(std::memory_order_relaxed))
        m_fader.jumpTo(m_position.load(std::memory_order_relaxed));
    return ChannelVolume::reset(info);
}

void RVM2000ChannelFader::audio(
    unsigned int numIn, float** in, unsigned int numOut, float** out, unsigned int frames, long&, long offset) noexcept
{
    m_rendered.store(true, std::memory_order_relaxed);
    if (numIn < 2 || numOut < 2 || !in || !out)
        return;
    float* from[2] = { in[0] + offset, in[1] + offset };
    float* to[2] = { out[0] + offset, out[1] + offset };
    m_fader.process(from, to, frames);
}
