#include "soundengine/dsp/inoutcurves.h"

#include "ulvo/formatting.h"

#include <cmath>

namespace ulvoInOutCurves
{

void NormInOut::setGainDb(float dB)
{
    m_gain = ulvoUtils::conversion::dbToLin(dB);
    updateFactor();
}

NormExponential::NormExponential()
{
    updateFactor();
}

void NormExponential::setStrength(float strength)
{
    float s = strength > 1.0f ? 1.0f : strength;
    if (!(s >= 0.0f)) // negative or NaN
        s = 0.0f;
    m_k = kMinimumK
        + (kMaximumK - kMinimumK) * (std::exp(kStrengthScale * s) - 1.0f) / (std::exp(kStrengthScale) - 1.0f);
    updateFactor();
}

float NormExponential::mapInput(float x) const
{
    return m_factor * (std::exp(m_k * x) - 1.0f);
}

void NormExponential::updateFactor()
{
    m_factor = m_gain / (std::exp(m_k) - 1.0f);
}

} // namespace ulvoInOutCurves
