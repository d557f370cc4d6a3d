#include "soundengine/dsp/filterrbj.h"

#include "ulvo/formatting.h"

#include <cmath>

namespace ulvoFilter
{

FilterRbjBase::FilterRbjBase(float sampleRate) noexcept
    : m_sampleRate(sampleRate)
    , m_cutoff(static_cast<float>(M_PI / 2.0))
    , m_resonance(0.5f)
{
}

FilterRbjBase::FilterRbjBase(float sampleRate, float cutoffHz, float q)
    : m_sampleRate(sampleRate)
    , m_cutoff(ulvoUtils::conversion::hzToRadPerSample(cutoffHz, sampleRate))
    , m_resonance(q)
{
}

void FilterRbjBase::setCutoffFrequency(float hz)
{
    m_cutoff = ulvoUtils::conversion::hzToRadPerSample(hz, m_sampleRate);
}

FilterRbjBase::Terms FilterRbjBase::terms() const
{
    const float s = std::sin(m_cutoff);
    const float c = std::cos(m_cutoff);
    const float alpha = s / (2.0f * m_resonance);
    const float n = 1.0f / (1.0f + alpha);
    return { c, n, (1.0f - alpha) * n };
}

FilterSosCoeffs FilterRbjLowpass::getCoefficients() const
{
    const Terms t = terms();
    const float b1 = (1.0f - t.c) * t.n;
    return { b1 * 0.5f, b1, b1 * 0.5f, -2.0f * t.c * t.n, t.a2 };
}

FilterSosCoeffs FilterRbjHighpass::getCoefficients() const
{
    const Terms t = terms();
    const float b0 = (1.0f + t.c) * t.n * 0.5f;
    return { b0, -(1.0f + t.c) * t.n, b0, -2.0f * t.c * t.n, t.a2 };
}

} // namespace ulvoFilter
