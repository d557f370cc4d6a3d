#include "engine/dsp/dsp.h"

#include "soundengine/framework/qkstreaminfo.h"

#include <cmath>

namespace ulvo
{

Dsp::~Dsp() = default;

bool Dsp::reset(qkStreamInfo* info)
{
    if (info) {
        m_sampleRate = info->getSampleRate();
        m_inverseSampleRate = 1.0f / m_sampleRate;
        m_dezipStep = dezipStepFor(*info);
        m_fadeLength = static_cast<int>(0.2 * static_cast<double>(m_sampleRate));
        m_streamInfo = info;
    }
    m_tailCounter = 0;
    return true;
}

float Dsp::dezipStepFor(const qkStreamInfo& info) noexcept
{
    const float step = 32.0f / info.getSampleRate();
    const int maxFrames = info.getMaxFrames();
    if (maxFrames > 0 && static_cast<float>(maxFrames) * step > 1.0f)
        return 1.0f / static_cast<float>(maxFrames);
    return step;
}

void Dsp::setActive(bool active)
{
    if (!active && isActive())
        onDeActivation();
    m_active.store(active, std::memory_order_release);
}

bool Dsp::outputIsSilent(float** channels, long frames, long offset, int numChannels) noexcept
{
    for (int c = 0; c < numChannels; ++c) {
        const float* samples = channels[c] + offset;
        for (long i = 0; i < frames; ++i) {
            if (std::fabs(samples[i]) > SILENT)
                return false;
        }
    }
    return true;
}

} // namespace ulvo
