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

// Peak follower: jumps up to any larger input at once and otherwise decays
// by the release multiplier exp(-1000 / (rate * ms)) per step (0 for ms <= 0).
class FirstOrderPeak
{
public:
    FirstOrderPeak(float sampleRate, float releaseMs);
    FirstOrderPeak(const FirstOrderPeak&) = default;
    FirstOrderPeak& operator=(const FirstOrderPeak&) = default;
    virtual ~FirstOrderPeak() = default;

    virtual float processSample(float x)
    {
        m_value = x >= m_value ? x : m_value * m_release;
        return m_value;
    }

    float value() const { return m_value; }
    float releaseMultiplier() const { return m_release; }

private:
    float m_release = 0.0f;
    float m_value = 0.0f;
};

} // namespace ulvoEnvelopes
