#include "soundengine/dsp/envelopes.h"

#include <cmath>

namespace ulvoEnvelopes
{

float getSmoothCoeffByTime(float ms, float sampleRate)
{
    if (ms > 0.0f)
        return 1.0f - std::exp(-1000.0f / (ms * sampleRate));
    return 1.0f;
}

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
    m_attackCoefficient = getSmoothCoeffByTime(ms, m_sampleRate);
}

void FirstOrderEnvelope::setReleaseTime(float ms)
{
    m_releaseCoefficient = getSmoothCoeffByTime(ms, m_sampleRate);
}

FirstOrderPeak::FirstOrderPeak(float sampleRate)
    : m_sampleRate(sampleRate)
{
}

FirstOrderPeak::FirstOrderPeak(float sampleRate, float releaseMs)
    : m_sampleRate(sampleRate)
{
    setReleaseTime(releaseMs);
}

void FirstOrderPeak::setReleaseTime(float ms)
{
    m_release = 1.0f - getSmoothCoeffByTime(ms, m_sampleRate);
}

} // namespace ulvoEnvelopes
