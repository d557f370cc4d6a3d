#pragma once
// Normalised transfer curves of the DSP library: they map 0..1 onto 0..gain.

namespace ulvoInOutCurves
{

// Base of the curves: a linear output gain on top of the curve's shape.
class NormInOut
{
public:
    virtual ~NormInOut() = default;

    virtual float mapInput(float x) const = 0;

    // Gain = 10 ^ (dB * 0.05).
    void setGainDb(float dB);
    float gain() const { return m_gain; }

protected:
    NormInOut() = default;
    NormInOut(const NormInOut&) = default;
    NormInOut& operator=(const NormInOut&) = default;

    // Recomputes whatever the curve derives from the gain and its shape.
    virtual void updateFactor() = 0;

    float m_gain = 1.0f;
};

// y = gain * (exp(k * x) - 1) / (exp(k) - 1): close to a straight line for
// small k, a steep curve for large k.
class NormExponential final : public NormInOut
{
public:
    static constexpr float kStrengthScale = 2.7f;
    static constexpr float kMinimumK = 0.05f;
    static constexpr float kMaximumK = 50.0f;

    NormExponential();

    // Strength 0..1 (above 1 acts as 1, below 0 as 0) picks k between its limits.
    void setStrength(float strength);
    float k() const { return m_k; }

    float mapInput(float x) const override;

protected:
    void updateFactor() override;

private:
    float m_k = kMinimumK;
    float m_factor = 0.0f;
};

} // namespace ulvoInOutCurves
