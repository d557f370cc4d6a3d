#include "soundengine/dsp/envelopes.h"

#include <cmath>

namespace ulvoEnvelopes
{

FirstOrderEnvelope::FirstOrderEnvelope(float sampleRate)
    : m_sampleRate(sampleRate)
{
}

FirstOrderEnvelope::FirstOrderEnvelope(float sampleRate, float attackMs, float releaseMs)
    : m_sampleRate(sampleRate)
{
    setAttackTime(attackMs);
    setReleaseTime(releaseMs);
}

void FirstOrderEnvelope::setAttackTime(float ms)
{
    m_attackCoefficient = coefficientFor(ms);
}

void FirstOrderEnvelope::setReleaseTime(float ms)
{
    m_releaseCoefficient = coefficientFor(ms);
}

float FirstOrderEnvelope::coefficientFor(float ms) const
{
    if (ms > 0.0f)
        return 1.0f - std::exp(-1000.0f / (ms * m_sampleRate));
    return 1.0f;
}

FirstOrderPeak::FirstOrderPeak(float sampleRate, float releaseMs)
{
    const double product = static_cast<double>(sampleRate) * static_cast<double>(releaseMs);
    if (releaseMs > 0.0f && product > 0.0 && std::isfinite(product))
        m_release = static_cast<float>(std::exp(-1000.0 / product));
}

} // namespace ulvoEnvelopes
