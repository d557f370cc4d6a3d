#include "engine/mixer/djfxchannelkernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace djfx
{

namespace
{

void copyStereo(float** in, float** out, unsigned long frames) noexcept
{
    for (int c = 0; c < 2; ++c) {
        if (in[c] != out[c])
            std::memmove(out[c], in[c], sizeof(float) * frames);
    }
}

} // namespace

void Eq::process(float** in, float** out, const unsigned long& frames) noexcept
{
    copyStereo(in, out, frames);
}

void EqISO::process(float** in, float** out, const unsigned long& frames) noexcept
{
    copyStereo(in, out, frames);
}

void DualFilter::process(float** in, float** out, unsigned long frames) noexcept
{
    copyStereo(in, out, frames);
}

void ChannelFader::setFaderPosition(float position) noexcept
{
    if (!std::isfinite(position))
        return;
    m_faderPosition = std::clamp(position, 0.0f, 1.0f);
    m_smoother.setTarget(m_faderPosition);
}

void ChannelFader::jumpTo(float position) noexcept
{
    if (!std::isfinite(position))
        return;
    m_faderPosition = std::clamp(position, 0.0f, 1.0f);
    m_smoother.reset(m_faderPosition);
}

void ChannelFader::process(float** in, float** out, unsigned long frames) noexcept
{
    for (unsigned long i = 0; i < frames; ++i) {
        m_smoother.smooth();
        const float gain = m_smoother.getValue();
        out[0][i] = in[0][i] * gain;
        out[1][i] = in[1][i] * gain;
    }
}

} // namespace djfx
