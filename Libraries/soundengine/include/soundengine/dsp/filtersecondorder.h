#pragma once
// One second-order section of the DSP library: its coefficient records and a
// transposed direct form II filter that runs one sample at a time. Plain
// value types; nothing allocates.

namespace ulvoFilter
{

// The feed-forward coefficients b0, b1, b2 (default: pass the input).
struct MovingAverageCoeffs {
    MovingAverageCoeffs() = default;
    MovingAverageCoeffs(float b0_, float b1_, float b2_) noexcept
        : b0(b0_)
        , b1(b1_)
        , b2(b2_)
    {
    }
    float b0 = 1.0f;
    float b1 = 0.0f;
    float b2 = 0.0f;
};

// The feedback coefficients a1, a2 with a0 normalised to 1.
struct RecursiveCoeffs {
    RecursiveCoeffs() = default;
    RecursiveCoeffs(float a1_, float a2_) noexcept
        : a1(a1_)
        , a2(a2_)
    {
    }
    float a1 = 0.0f;
    float a2 = 0.0f;
};

// The five coefficients of one section in the order b0, b1, b2, a1, a2; the
// default is the identity section.
struct FilterSosCoeffs {
    FilterSosCoeffs() = default;
    FilterSosCoeffs(const MovingAverageCoeffs& b_, const RecursiveCoeffs& a_) noexcept
        : b(b_)
        , a(a_)
    {
    }
    FilterSosCoeffs(float b0, float b1, float b2, float a1, float a2) noexcept
        : b(b0, b1, b2)
        , a(a1, a2)
    {
    }
    MovingAverageCoeffs b;
    RecursiveCoeffs a;
};

class FilterSecondOrder
{
public:
    FilterSecondOrder() = default;
    explicit FilterSecondOrder(const FilterSosCoeffs& coefficients) noexcept
        : m_coefficients(coefficients)
    {
    }
    virtual ~FilterSecondOrder() = default;
    FilterSecondOrder(const FilterSecondOrder&) = default;
    FilterSecondOrder& operator=(const FilterSecondOrder&) = default;

    // Keeps both states, so a running section changes its response without
    // restarting.
    void setCoefficients(const FilterSosCoeffs& coefficients) noexcept { m_coefficients = coefficients; }
    FilterSosCoeffs getCoefficients() const noexcept { return m_coefficients; }
    void clearStates() noexcept { m_s1 = m_s2 = 0.0f; }

    float processSample(float x) noexcept
    {
        const MovingAverageCoeffs& b = m_coefficients.b;
        const RecursiveCoeffs& a = m_coefficients.a;
        const float y = b.b0 * x + m_s1;
        m_s1 = b.b1 * x - a.a1 * y + m_s2;
        m_s2 = b.b2 * x - a.a2 * y;
        return y;
    }
    // processSample over a channel's array, in place.
    void processInPlace(float* samples, int frames) noexcept
    {
        for (int i = 0; i < frames; ++i)
            samples[i] = processSample(samples[i]);
    }

private:
    float m_s1 = 0.0f;
    float m_s2 = 0.0f;
    FilterSosCoeffs m_coefficients;
};

} // namespace ulvoFilter
