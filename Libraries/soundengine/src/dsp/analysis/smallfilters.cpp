#include "soundengine/dsp/analysis/smallfilters.h"

#include <algorithm>
#include <cmath>

float HalfBand5pole::decimate(float x1, float x2) noexcept
{
    const auto branch = [](float c, float x, float& s1, float& s2) {
        const float out = c * x + s2;
        s2 = s1;
        s1 = x - c * out;
        return out;
    };
    outA = branch(coefA, x1, stateA1, stateA2);
    outB = branch(coefB, previousInput, stateB1, stateB2);
    previousInput = x1;
    outA = branch(coefA, x2, stateA1, stateA2);
    outB = branch(coefB, previousInput, stateB1, stateB2);
    previousInput = x2;
    return outA + outB;
}

void WarpedLowpass5pole::init() noexcept
{
    u1 = u2 = b1state = b2state = a1state = a2state = w1state = 0.0;
    inputOffset = -1e-10;
    prototype1 = 0.1489;
    prototype2 = 0.6017;
    setFrequency(0.5f);
}

void WarpedLowpass5pole::setFrequency(float f) noexcept
{
    f = std::max(f, 0.0004f);
    const double theta = f > 0.999f ? 1.5692255943591604 : static_cast<double>(f) * 1.5707963705062866;
    const double c = (std::cos(theta) - std::sin(theta)) / (std::cos(theta) + std::sin(theta));
    warp = c;
    const double a1 = 0.1489;
    double d = 1.0 / (a1 * c * c + 1.0);
    branch1c1 = 2.0 * c * 1.1489 * d;
    branch1c2 = -(a1 + c * c) * d;
    const double a2 = 0.6017;
    d = 1.0 / (a2 * c * c + 1.0);
    branch2c1 = 2.0 * c * 1.6017 * d;
    branch2c2 = -(c * c + a2) * d;
    prototype1 = 0.1489;
    prototype2 = 0.6017;
}

double WarpedLowpass5pole::process(double x, double* highpass) noexcept
{
    const double u = 0.5 * x + inputOffset;
    const double b = branch1c2 * (b2state - u) + branch1c1 * (b1state - u1) + u2;
    const double a = branch2c2 * (a2state - u) + branch2c1 * (a1state - u1) + u2;
    const double w = warp * (w1state - a) + a1state;
    u2 = u1;
    u1 = u;
    b2state = b1state;
    b1state = b;
    a2state = a1state;
    a1state = a;
    w1state = w;
    if (highpass)
        *highpass = b - w;
    return b + w;
}

void HilbertFilter::process(float x) noexcept
{
    const float in = (x + antiDenormal) * signPattern[0];
    const auto chain = [this, in](Section* sections, const float* coefficients) {
        float input = in, inputTwoAgo = x2;
        for (int s = 0; s < kSections; ++s) {
            Section& section = sections[s];
            const float y = coefficients[s] * (input - section.y2) + inputTwoAgo;
            inputTwoAgo = section.y2;
            section.y2 = section.y1;
            section.y1 = y;
            input = y;
        }
        return input;
    };
    const float a = chain(chainA, coefficientsA);
    const float b = chain(chainB, coefficientsB);
    x2 = x1;
    x1 = in;
    outA = a * signPattern[0];
    outB = previousChainB * signPattern[3];
    previousChainB = b;
    const float last = signPattern[3];
    signPattern[3] = signPattern[2];
    signPattern[2] = signPattern[1];
    signPattern[1] = signPattern[0];
    signPattern[0] = last;
}

void LatticeFilter::setCoeffs(float* coefficients, long order, float* gain, long channels)
{
    m_coefficients = coefficients;
    m_gain = gain;
    m_channels = std::max(channels, 1L);
    m_currentChannel %= m_channels;
    order = std::max(order, 0L);
    const auto needed = static_cast<std::size_t>(m_channels) * static_cast<std::size_t>(order + 1);
    if (order != m_order || needed > m_state.size()) {
        m_order = order;
        m_state.assign(needed, 0.0f);
    }
}

void LatticeFilter::reset() noexcept
{
    std::fill(m_state.begin(), m_state.end(), 0.0f);
}

float* LatticeFilter::stateSet() noexcept
{
    if (m_channels > 1)
        m_currentChannel = (m_currentChannel + 1) % m_channels;
    return m_state.data() + static_cast<std::size_t>(m_currentChannel) * static_cast<std::size_t>(m_order + 1);
}

void LatticeFilter::render(float* samples, long count, long stride) noexcept
{
    if (m_state.empty() || !m_gain)
        return;
    for (long n = 0; n < count; ++n) {
        float& sample = samples[n * stride];
        float* s = stateSet();
        float e = sample * *m_gain;
        for (long m = m_order - 1; m >= 0; --m) {
            e -= m_coefficients[m] * s[m];
            s[m + 1] = m_coefficients[m] * e + s[m];
        }
        s[0] = e;
        sample = e;
    }
}

void LatticeFilter::renderInverse(float* samples, long count, long stride) noexcept
{
    if (m_state.empty() || !m_gain)
        return;
    for (long n = 0; n < count; ++n) {
        float& sample = samples[n * stride];
        float* b = stateSet();
        float f = sample, g = sample;
        for (long m = 0; m < m_order; ++m) {
            const float k = m_coefficients[m];
            const float nextF = f + k * b[m];
            const float nextG = k * f + b[m];
            b[m] = g;
            f = nextF;
            g = nextG;
        }
        sample = *m_gain * f;
    }
}

float LatticeFilter::autocorr2coeffs(float* out, long order, const float* r) const noexcept
{
    if (order < 0 || order > kMaxAnalysisOrder)
        return 0.0f;
    float a[kMaxAnalysisOrder] = {};
    float next[kMaxAnalysisOrder] = {};
    float e = 1.001f * r[0];
    for (long i = 0; i < order; ++i) {
        if (std::fabs(e) < 1e-20f)
            return 0.0f;
        float sum = r[i + 1];
        for (long j = 0; j < i; ++j)
            sum += a[j] * r[i - j];
        const float k = -sum / e;
        out[i] = k;
        for (long j = 0; j < i; ++j)
            next[j] = a[j] + k * a[i - 1 - j];
        next[i] = k;
        std::copy(next, next + i + 1, a);
        e *= 1.0f - k * k;
    }
    return e < 1e-20f ? 0.0f : std::sqrt(e);
}

float LatticeFilter::audio2coeffs(float* out, long order, const float* audio, long length) const noexcept
{
    if (order < 0 || order > kMaxAnalysisOrder)
        return 0.0f;
    float r[kMaxAnalysisOrder + 1] = {};
    for (long i = 0; i <= order; ++i) {
        float sum = 0.0f;
        for (long j = 0; j + i < length; ++j)
            sum += audio[j] * audio[j + i];
        r[i] = sum;
    }
    return autocorr2coeffs(out, order, r);
}
