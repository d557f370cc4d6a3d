#pragma once
// An all-pole lattice filter of up to kMaxOrder stages over reflection
// coefficients the owner keeps (and may glide: the filter reads them at every
// sample). With `rows` interleaved state rows each sample runs on the next
// row in turn, so every delay is `rows` samples long: the response of the
// coefficients is compressed by that factor (coefficients made for a third of
// the rate, played at the full rate with 3 rows). Fixed storage; process
// allocates nothing.

#include <algorithm>
#include <array>

class LatticeFilter
{
public:
    static constexpr int kMaxOrder = 20;
    static constexpr int kMaxRows = 32;

    // The coefficients (not copied; `order` of them, at most kMaxOrder) and the rows (1..kMaxRows).
    void setCoeffs(const float* coefficients, int order, int rows) noexcept
    {
        m_k = coefficients;
        m_order = std::clamp(order, 0, kMaxOrder);
        m_rows = std::clamp(rows, 1, kMaxRows);
        m_row = 0;
    }
    void reset() noexcept
    {
        for (auto& row : m_states)
            row.fill(0.0f);
        m_row = 0;
    }
    // One sample through the stages (order down to 1), then the next row.
    float process(float x) noexcept
    {
        if (!m_k)
            return x;
        float* s = m_states[static_cast<std::size_t>(m_row)].data();
        for (int j = m_order; j >= 1; --j) {
            const float k = m_k[j - 1];
            x -= k * s[j - 1];
            s[j] = k * x + s[j - 1];
        }
        s[0] = x;
        m_row = m_row + 1 == m_rows ? 0 : m_row + 1;
        return x;
    }
    int rows() const noexcept { return m_rows; }

private:
    const float* m_k = nullptr;
    int m_order = 0;
    int m_rows = 1;
    int m_row = 0;
    std::array<std::array<float, kMaxOrder + 1>, kMaxRows> m_states {};
};
