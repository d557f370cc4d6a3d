#pragma once
// The audio-EQ cookbook's second-order low-pass and high-pass designs: they
// turn a cut-off and a Q into the coefficients of one section, anew at every
// call (nothing is cached, no filter state). The sample rate is fixed at
// construction. The designs do not limit their inputs: owners that take
// outside values keep the cut-off in (0, rate / 2) and Q above 0.

#include "soundengine/dsp/filtersecondorder.h"

namespace ulvoFilter
{

class FilterRbjBase
{
public:
    // Cut-off a quarter of the rate (π/2 radians per sample), Q 0.5.
    explicit FilterRbjBase(float sampleRate) noexcept;
    FilterRbjBase(float sampleRate, float cutoffHz, float q);
    virtual ~FilterRbjBase() = default;

    virtual FilterSosCoeffs getCoefficients() const = 0;

    void setCutoffFrequency(float hz);
    void setResonance(float q) noexcept { m_resonance = q; }
    void setParameters(float hz, float q)
    {
        setCutoffFrequency(hz);
        setResonance(q);
    }

    float sampleRate() const noexcept { return m_sampleRate; }
    // Radians per sample.
    float cutoff() const noexcept { return m_cutoff; }
    float resonance() const noexcept { return m_resonance; }

protected:
    FilterRbjBase(const FilterRbjBase&) = default;
    FilterRbjBase& operator=(const FilterRbjBase&) = default;

    // The terms both designs share: cos w, 1 / (1 + alpha) and (1 − alpha) / (1 + alpha).
    struct Terms {
        float c;
        float n;
        float a2;
    };
    Terms terms() const;

private:
    float m_sampleRate;
    float m_cutoff;
    float m_resonance;
};

class FilterRbjLowpass final : public FilterRbjBase
{
public:
    using FilterRbjBase::FilterRbjBase;
    FilterSosCoeffs getCoefficients() const override;
};

class FilterRbjHighpass final : public FilterRbjBase
{
public:
    using FilterRbjBase::FilterRbjBase;
    FilterSosCoeffs getCoefficients() const override;
};

} // namespace ulvoFilter
