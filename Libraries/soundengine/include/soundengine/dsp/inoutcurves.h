#pragma once
// Normalised transfer curves of the DSP library: they map 0..1 onto 0..gain
// along an exponential or a logarithmic bend whose amount a strength of 0..1
// sets. They hold no signal state; every setter leaves the derived factors
// consistent.

#include <cmath>

namespace ulvoInOutCurves
{

// Base of the curves: the output gain at input 1 and the mapping of a
// strength onto the curve parameter p between its limits.
class NormInOut
{
public:
    virtual ~NormInOut() = default;

    virtual void setStrength(float strength) = 0;
    virtual float mapInput(float x) const = 0;
    virtual void recalcParams() = 0;

    // Gain = 10 ^ (dB · 0.05), then the factors are worked out anew.
    void setGainDb(float dB);
    void setGain(float linear);
    float gain() const { return m_gain; }
    // (maximum − minimum) · (exp(s·k) − 1) / (exp(k) − 1) + minimum; s is not clamped.
    float scaleByStrength(float s) const;

    float curvature() const { return m_k; }
    float minimum() const { return m_minimum; }
    float maximum() const { return m_maximum; }

protected:
    NormInOut(float k, float minimum, float maximum)
        : m_k(k)
        , m_minimum(minimum)
        , m_maximum(maximum)
    {
    }
    NormInOut(const NormInOut&) = default;
    NormInOut& operator=(const NormInOut&) = default;

    // Strength clamped to 0..1 (NaN as 0).
    static float clampedStrength(float s);

    float m_gain = 1.0f;

private:
    float m_k;
    float m_minimum;
    float m_maximum;
};

// y = gain · (exp(p·x) − 1) / (exp(p) − 1): close to a straight line for
// small p, leaving small inputs near 0 for large p.
class NormExponential final : public NormInOut
{
public:
    NormExponential();

    // Strength 0..1 (above 1 acts as 1, below 0 as 0) picks p between 0.05 and 50.
    void setStrength(float strength) override;
    float mapInput(float x) const override { return m_scale * std::exp(m_p * x) - m_scale; }
    void recalcParams() override;

    float p() const { return m_p; }
    float scale() const { return m_scale; }

private:
    float m_p = 0.05f;
    float m_scale = 0.0f;
};

// y = scale · ln(x + p) + bias, raised to 0 when negative, which is
// gain · (ln(x + p) − ln p) / (ln(p + 1) − ln p): strength 0 (p = 10) is
// nearly straight, strength 1 (p = 0.000001) rises steeply at small inputs.
class NormLogarithm final : public NormInOut
{
public:
    NormLogarithm();

    void setStrength(float strength) override;
    float mapInput(float x) const override;
    void recalcParams() override;

    float p() const { return m_p; }
    float scale() const { return m_scale; }
    float bias() const { return m_bias; }

private:
    float m_p = 10.0f;
    float m_scale = 0.0f;
    float m_bias = 0.0f;
};

} // namespace ulvoInOutCurves
