#pragma once
// The powers r^0 … r^N of a ratio and their running sums r^1 + … + r^n, so a
// quantity that shrinks by r every sample can be taken over a run of samples
// in closed form: no multiply chain from one sample to the next, and the run
// is filled in vector-wide steps.

#include <array>
#include <cstddef>

template <std::size_t N> class GeometricSeries
{
public:
    // Rebuilds the tables when the ratio changed: N multiplies, no allocation.
    void setRatio(double ratio) noexcept
    {
        if (m_built && ratio == m_ratio)
            return;
        m_ratio = ratio;
        m_built = true;
        double power = 1.0;
        double sum = 0.0;
        m_sums[0] = 0.0;
        for (std::size_t n = 1; n <= N; ++n) {
            power *= ratio;
            sum += power;
            m_powersFromOne[n - 1] = power;
            m_sums[n] = sum;
        }
    }
    double ratio() const noexcept { return m_ratio; }
    // r^n, n <= N.
    double power(std::size_t n) const noexcept { return n == 0 ? 1.0 : m_powersFromOne[n - 1]; }
    // r^1 + … + r^n, n <= N.
    double sum(std::size_t n) const noexcept { return m_sums[n]; }
    // r^1 … r^N.
    const double* powersFromOne() const noexcept { return m_powersFromOne.data(); }

private:
    // Cache-line aligned, as the blocks they fill are.
    alignas(64) std::array<double, N> m_powersFromOne {};
    std::array<double, N + 1> m_sums {};
    double m_ratio = 0.0;
    bool m_built = false;
};

// out[i] = base + scale × powers[i] for i < count, in vector-wide steps.
void fillScaledPowers(double* out, const double* powers, std::size_t count, double base, double scale) noexcept;
