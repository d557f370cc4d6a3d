#include "playback/mixer/blocks/channeldualfilter.h"

#include "soundengine/framework/qkstreaminfo.h"

#include <cmath>
#include <limits>

ChannelDualFilter::ChannelDualFilter()
    : m_cutoff(std::numeric_limits<float>::quiet_NaN())
    , m_resonance(std::numeric_limits<float>::quiet_NaN())
{
    m_filter.reset(44100.0f);
}

ChannelDualFilter::~ChannelDualFilter() = default;

void ChannelDualFilter::setCutoff(float knob)
{
    m_cutoff.store(knob, std::memory_order_relaxed);
    m_filter.setFreq(knob);
}

void ChannelDualFilter::setResonance(float resonance)
{
    m_resonance.store(resonance, std::memory_order_relaxed);
    m_filter.setResonance(resonance);
}

void ChannelDualFilter::setExtremeType(unsigned int type)
{
    m_extremeType.store(type, std::memory_order_relaxed);
    m_filter.setExtremeType(type);
}

void ChannelDualFilter::audio(
    unsigned int numIn, float** in, unsigned int numOut, float** out, unsigned int frames, long&, long offset) noexcept
{
    if (numIn < 2 || numOut < 2 || !in || !out)
        return;
    float* from[2] = { in[0] + offset, in[1] + offset };
    float* to[2] = { out[0] + offset, out[1] + offset };
    m_filter.process(from, to, frames);
}

bool ChannelDualFilter::reset(qkStreamInfo* info)
{
    if (info) {
        // The kernel's preparation drops its settings: they are given again.
        m_filter.reset(info->getSampleRate());
        const unsigned int type = m_extremeType.load(std::memory_order_relaxed);
        if (type != kUnsetType)
            m_filter.setExtremeType(type);
        const float resonance = m_resonance.load(std::memory_order_relaxed);
        if (!std::isnan(resonance))
            m_filter.setResonance(resonance);
        const float cutoff = m_cutoff.load(std::memory_order_relaxed);
        if (!std::isnan(cutoff))
            m_filter.setFreq(cutoff);
    }
    return ulvo::Dsp::reset(info);
}
