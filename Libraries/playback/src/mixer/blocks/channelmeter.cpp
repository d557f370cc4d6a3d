#include "playback/mixer/blocks/channelmeter.h"

#include "soundengine/framework/qkstreaminfo.h"

#include <cmath>
#include <cstring>

ChannelMeter::ChannelMeter()
    : m_leftPeak(44100.0f, kReleaseMs)
    , m_rightPeak(44100.0f, kReleaseMs)
{
}

ChannelMeter::~ChannelMeter() = default;

void ChannelMeter::audio(
    unsigned int numIn, float** in, unsigned int numOut, float** out, unsigned int frames, long&, long offset) noexcept
{
    if (numIn < 2 || !in)
        return;
    float l = 0.0f;
    float r = 0.0f;
    const float* x0 = in[0] + offset;
    const float* x1 = in[1] + offset;
    for (unsigned int i = 0; i < frames; ++i) {
        l = m_leftPeak.processSample(std::fabs(x0[i]));
        r = m_rightPeak.processSample(std::fabs(x1[i]));
    }
    m_left.store(l, std::memory_order_relaxed);
    m_right.store(r, std::memory_order_relaxed);
    // Outside a chain's in-place run the signal is passed on.
    if (out && numOut >= 2 && out != in) {
        for (int c = 0; c < 2; ++c) {
            if (out[c] != in[c])
                std::memmove(out[c] + offset, in[c] + offset, sizeof(float) * frames);
        }
    }
}

void ChannelMeter::silentStep(unsigned int frames) noexcept
{
    if (frames == 0) {
        m_left.store(0.0f, std::memory_order_relaxed);
        m_right.store(0.0f, std::memory_order_relaxed);
        return;
    }
    float l = 0.0f;
    float r = 0.0f;
    for (unsigned int i = 0; i < frames; ++i) {
        l = m_leftPeak.processSample(0.0f);
        r = m_rightPeak.processSample(0.0f);
    }
    m_left.store(l, std::memory_order_relaxed);
    m_right.store(r, std::memory_order_relaxed);
}

bool ChannelMeter::reset(qkStreamInfo* info)
{
    m_lastLeft.store(0.0f, std::memory_order_relaxed);
    m_lastRight.store(0.0f, std::memory_order_relaxed);
    m_left.store(0.0f, std::memory_order_relaxed);
    m_right.store(0.0f, std::memory_order_relaxed);
    const float rate = info ? info->getSampleRate() : 44100.0f;
    m_leftPeak = ulvoEnvelopes::FirstOrderPeak(rate, kReleaseMs);
    m_rightPeak = ulvoEnvelopes::FirstOrderPeak(rate, kReleaseMs);
    return ulvo::Dsp::reset(info);
}
