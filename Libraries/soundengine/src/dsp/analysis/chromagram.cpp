#include "soundengine/dsp/analysis/chromagram.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace
{

struct KeyTemplate {
    bool minor;
    int rootOffset;
    float weights[12];
};

// By interval above the strongest class, and from the key's root up to it.
constexpr KeyTemplate kTemplates[6] = {
    { false, 0, { 1.1f, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0 } },
    { false, 4, { 1, 0, 0, 1, 0, 0, 0, 0, 1.1f, 0, 0, 0 } },
    { false, 7, { 1, 0, 0, 0, 0, 1.1f, 0, 0, 0, 1, 0, 0 } },
    { true, 0, { 1, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0 } },
    { true, 3, { 1, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0 } },
    { true, 7, { 1, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0 } },
};

} // namespace

Chromagram::Chromagram(int n)
    : m_n(std::clamp(n, 1, kMaxClasses))
{
}

void Chromagram::clear() noexcept
{
    std::fill(m_values, m_values + m_n, 0.0f);
}

int Chromagram::classOf(double hz) noexcept
{
    if (!(hz >= kLowestHz))
        return -1;
    const auto index = static_cast<long long>(17.31234 * std::log(hz) - 35.8763);
    return index < 0 ? -1 : static_cast<int>(index % 12);
}

template <typename Magnitude>
void Chromagram::fold(int firstBin, int lastBin, float binHz, Magnitude magnitude) noexcept
{
    clear();
    double hz = static_cast<double>(firstBin) * binHz;
    for (int k = firstBin; k <= lastBin; ++k, hz += binHz) {
        const int c = classOf(hz);
        if (c >= 0 && c < m_n)
            m_values[c] += magnitude(k);
    }
}

void Chromagram::fromFFT(const float* magnitudes, int firstBin, int lastBin, float binHz) noexcept
{
    fold(std::max(firstBin, 0), lastBin, binHz, [magnitudes](int k) { return magnitudes[k]; });
}

void Chromagram::fromFFTwithHPS(const float* magnitudes, int firstBin, int lastBin, float binHz) noexcept
{
    fold(std::max(firstBin, 0), lastBin, binHz,
        [magnitudes](int k) { return magnitudes[k] * magnitudes[k / 2] * magnitudes[k / 4]; });
}

void Chromagram::normalize() noexcept
{
    float largest = 0.0f;
    for (int i = 0; i < m_n; ++i)
        largest = std::max(largest, m_values[i]);
    if (largest > 0.0f) {
        const float scale = 1.0f / largest;
        for (float& v : m_values)
            v *= scale;
    }
}

void Chromagram::keepPeaksOnly() noexcept
{
    float copy[kMaxClasses];
    std::copy(std::begin(m_values), std::end(m_values), copy);
    for (int i = 0; i < m_n; ++i) {
        if (!(copy[i] > copy[(i + 1) % m_n] && copy[i] > copy[(i + 11) % m_n]))
            m_values[i] = 0.0f;
    }
}

int Chromagram::key(bool* minor) const noexcept
{
    int p = 0;
    if (m_n >= 2) {
        for (int i = 1; i < m_n; ++i) {
            if (m_values[i] > m_values[p])
                p = i;
        }
    }
    int best = 0;
    float bestScore = 0.0f;
    for (int t = 0; t < 6; ++t) {
        float score = 0.0f;
        for (int k = 0; k < m_n; ++k)
            score += m_values[(p + k) % m_n] * kTemplates[t].weights[k];
        if (t == 0)
            bestScore = std::max(0.0f, score);
        else if (score > bestScore) {
            best = t;
            bestScore = score;
        }
    }
    const int key = (p - kTemplates[best].rootOffset + 12) % m_n;
    if (!minor)
        return (key + 3) % 12;
    *minor = kTemplates[best].minor;
    return key;
}
