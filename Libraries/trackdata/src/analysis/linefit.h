#pragma once
// Weighted least squares of location = first + index * period, for beats
// found at known indices.

#include <cmath>

namespace analysisdetail
{

class LineFit
{
public:
    void add(double index, double location, double weight = 1.0)
    {
        m_w += weight;
        m_k += weight * index;
        m_kk += weight * index * index;
        m_x += weight * location;
        m_kx += weight * index * location;
        ++m_count;
    }
    int count() const { return m_count; }
    // False with fewer than two indices, or no finite rising line.
    bool solve(double& first, double& period) const
    {
        const double determinant = m_w * m_kk - m_k * m_k;
        if (m_count < 2 || !(determinant > 0.0))
            return false;
        period = (m_w * m_kx - m_k * m_x) / determinant;
        first = (m_x - period * m_k) / m_w;
        return std::isfinite(period) && std::isfinite(first) && period > 0.0;
    }

private:
    double m_w = 0.0, m_k = 0.0, m_kk = 0.0, m_x = 0.0, m_kx = 0.0;
    int m_count = 0;
};

} // namespace analysisdetail
