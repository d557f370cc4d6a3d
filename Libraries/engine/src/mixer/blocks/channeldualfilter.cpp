#include "engine/mixer/blocks/channeldualfilter.h"

#include "soundengine/framework/qkstreaminfo.h"

ChannelDualFilter::ChannelDualFilter()
{
    m_filter.reset(44100.0f);
}

ChannelDualFilter::~ChannelDualFilter() = default;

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
    if (info)
        m_filter.reset(info->getSampleRate());
    return ulvo::Dsp::reset(info);
}
