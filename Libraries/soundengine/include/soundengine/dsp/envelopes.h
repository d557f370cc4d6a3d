#pragma once
// Envelope followers of the DSP library.

namespace ulvoEnvelopes
{

// One-pole follower with separate attack and release: each step moves the
// state towards the input by a coefficient, the attack one while the input is
// at or above the state, the release one otherwise. A coefficient of 1 follows
// the input at once.
class FirstOrderEnvelope
{
public:
    // Coefficients 1, state 0.
    explicit FirstOrderEnvelope(float sampleRate);
    FirstOrderEnvelope(float sampleRate, float attackMs, float releaseMs);

    // Coefficient = 1 - exp(-1000 / (ms * sample rate)) for ms > 0, else 1.
    void setAttackTime(float ms);
    void setReleaseTime(float ms);

    float processSample(float x)
    {
        const float c = x >= m_state ? m_attackCoefficient : m_releaseCoefficient;
        m_state = (1.0f - c) * m_state + c * x;
        return m_state;
    }

    float sampleRate() const { return m_sampleRate; }
    float attackCoefficient() const { return m_attackCoefficient; }
    float releaseCoefficient() const { return m_releaseCoefficient; }
    float state() const { return m_state; }

private:
    float coefficientFor(float ms) const;

    float m_sampleRate;
    float m_attackCoefficient = 1.0f;
    float m_releaseCoefficient = 1.0f;
    float m_state = 0.0f;
};

} // namespace ulvoEnvelopes
