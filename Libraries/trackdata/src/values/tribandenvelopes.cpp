#include "trackdata/values/tribandenvelopes.h"

TriBandEnv::TriBandEnv(float sampleRate)
    : m_low(sampleRate)
    , m_mid(sampleRate)
    , m_high(sampleRate)
{
}

void TriBandEnv::setAttack(const TriBandFloat& ms)
{
    m_low.setAttackTime(ms.low);
    m_mid.setAttackTime(ms.mid);
    m_high.setAttackTime(ms.high);
}

void TriBandEnv::setRelease(const TriBandFloat& ms)
{
    m_low.setReleaseTime(ms.low);
    m_mid.setReleaseTime(ms.mid);
    m_high.setReleaseTime(ms.high);
}

TriBandFloat TriBandEnv::processSamples(const TriBandFloat& input)
{
    return { m_low.processSample(input.low), m_mid.processSample(input.mid), m_high.processSample(input.high) };
}

WaveformBlockEnvelope::WaveformBlockEnvelope(float sampleRate)
    : m_first(sampleRate)
    , m_second(sampleRate)
{
}

void WaveformBlockEnvelope::setAttack(const WaveformBlockFloat& ms)
{
    m_first.setAttack(ms.first);
    m_second.setAttack(ms.second);
}

void WaveformBlockEnvelope::setRelease(const WaveformBlockFloat& ms)
{
    m_first.setRelease(ms.first);
    m_second.setRelease(ms.second);
}

WaveformBlockFloat WaveformBlockEnvelope::processSamples(const WaveformBlockFloat& input)
{
    return { m_first.processSamples(input.first), m_second.processSamples(input.second) };
}
