#include "playback/dsp/dsp.h"

#include "soundengine/framework/qkstreaminfo.h"

namespace ulvo
{

Dsp::~Dsp() = default;

bool Dsp::reset(qkStreamInfo* info)
{
    if (info) {
        m_sampleRate = info->getSampleRate();
        m_inverseSampleRate = 1.0f / m_sampleRate;
        m_dezipStep = dezipStepFor(*info);
        m_fadeLength = ulvoSilence::tailFrames(m_sampleRate);
        m_streamInfo = info;
    }
    m_tailCounter = 0;
    return true;
}

float Dsp::dezipStepFor(const qkStreamInfo& info) noexcept
{
    return ulvoSilence::dezipStep(info.getSampleRate(), info.getMaxFrames());
}

void Dsp::setActive(bool active)
{
    if (!active && isActive())
        onDeActivation();
    m_active.store(active, std::memory_order_release);
}

bool Dsp::outputIsSilent(float** channels, long frames, long offset, int numChannels) noexcept
{
    return ulvoSilence::outputIsSilent(channels, frames, offset, numChannels, SILENT);
}

} // namespace ulvo
