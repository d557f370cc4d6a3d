#include "soundengine/dsp/inoutcurves.h"

#include "ulvo/formatting.h"

#include <cmath>

namespace ulvoInOutCurves
{

void NormInOut::setGainDb(float dB)
{
    setGain(ulvoUtils::conversion::dbToLin(dB));
}

void NormInOut::setGain(float linear)
{
    m_gain = linear;
    recalcParams();
}

float NormInOut::scaleByStrength(float s) const
{
    return (m_maximum - m_minimum) * (std::exp(s * m_k) - 1.0f) / (std::exp(m_k) - 1.0f) + m_minimum;
}

float NormInOut::clampedStrength(float s)
{
    const float atMostOne = s > 1.0f ? 1.0f : s;
    return atMostOne >= 0.0f ? atMostOne : 0.0f; // negative or NaN
}

NormExponential::NormExponential()
    : NormInOut(2.7f, 0.05f, 50.0f)
{
    recalcParams();
}

void NormExponential::setStrength(float strength)
{
    m_p = scaleByStrength(clampedStrength(strength));
    recalcParams();
}

void NormExponential::recalcParams()
{
    m_scale = m_gain / (std::exp(m_p) - 1.0f);
}

NormLogarithm::NormLogarithm()
    : NormInOut(12.0f, 0.000001f, 10.0f)
{
    recalcParams();
}

void NormLogarithm::setStrength(float strength)
{
    m_p = scaleByStrength(clampedStrength(1.0f - strength));
    recalcParams();
}

void NormLogarithm::recalcParams()
{
    m_scale = -m_gain / (std::log(m_p) - std::log(m_p + 1.0f));
    m_bias = -m_scale * std::log(m_p);
}

float NormLogarithm::mapInput(float x) const
{
    const float y = m_scale * std::log(x + m_p) + m_bias;
    return y > 0.0f ? y : 0.0f; // also for an input below −p (no logarithm)
}

} // namespace ulvoInOutCurves
