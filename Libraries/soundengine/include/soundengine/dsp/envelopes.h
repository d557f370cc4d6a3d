#pragma once
// Envelope followers of the DSP library: a time constant turned into a
// one-pole coefficient, an attack/release follower and a peak follower. Plain
// single-precision classes; no allocation, no locks.

namespace ulvoEnvelopes
{

// 1 − exp(−1000 / (ms · rate)) for a time above 0, else exactly 1.
float getSmoothCoeffByTime(float ms, float sampleRate);

class EnvelopeInterface
{
public:
    virtual ~EnvelopeInterface() = default;
    virtual float processSample(float x) = 0;

protected:
    EnvelopeInterface() = default;
    EnvelopeInterface(const EnvelopeInterface&) = default;
    EnvelopeInterface& operator=(const EnvelopeInterface&) = default;
};

// One-pole follower with separate attack and release: each step moves the
// state towards the input by a coefficient, the attack one while the input is
// at or above the state, the release one otherwise (also for NaN). A
// coefficient of 1 follows the input at once.
class FirstOrderEnvelope final : public EnvelopeInterface
{
public:
    // Coefficients 1, state 0.
    explicit FirstOrderEnvelope(float sampleRate);
    FirstOrderEnvelope(float sampleRate, float attackMs, float releaseMs);

    void setAttackTime(float ms);
    void setReleaseTime(float ms);

    float processSample(float x) override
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
    float m_sampleRate;
    float m_attackCoefficient = 1.0f;
    float m_releaseCoefficient = 1.0f;
    float m_state = 0.0f;
};

// Peak follower: jumps up to any larger (or equal) input at once and
// otherwise decays by the release multiplier exp(−1000 / (rate · ms)) per
// step; 0 for a time of 0 or less (drops at once), 1 without a time (holds
// the peak for ever).
class FirstOrderPeak final : public EnvelopeInterface
{
public:
    explicit FirstOrderPeak(float sampleRate);
    FirstOrderPeak(float sampleRate, float releaseMs);
    FirstOrderPeak(const FirstOrderPeak&) = default;
    FirstOrderPeak& operator=(const FirstOrderPeak&) = default;

    // Release factor = 1 − getSmoothCoeffByTime(ms, rate).
    void setReleaseTime(float ms);

    float processSample(float x) override
    {
        m_value = x >= m_value ? x : m_value * m_release;
        return m_value;
    }

    float sampleRate() const { return m_sampleRate; }
    float value() const { return m_value; }
    float releaseMultiplier() const { return m_release; }

private:
    float m_sampleRate;
    float m_release = 1.0f;
    float m_value = 0.0f;
};

} // namespace ulvoEnvelopes
