#include "soundengine/dsp/eq/equalizer.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace
{

constexpr float kGoal = -0.2f;
constexpr float kRateConstant = 89.376f;
constexpr double kMemoryFlush = 1e-15;
constexpr float kPi = 3.14159265358979f;

float fadeCoefficientFor(float sampleRate) noexcept
{
    return kRateConstant / (std::isfinite(sampleRate) ? std::max(32000.0f, sampleRate) : 44100.0f);
}

float stepFade(float value, float coefficient) noexcept
{
    value += (kGoal - value) * coefficient;
    return value > 0.0f ? value : 0.0f;
}

float clampedGain(float gainDb) noexcept
{
    const float g = std::isfinite(gainDb) ? std::clamp(gainDb, -48.0f, 48.0f) : 0.0f;
    return g > -0.1f && g < 0.1f ? 0.0f : g;
}

// The band table, in double precision with the trigonometry in single.
template <typename Real> void designOn(Real f, Real width, Real gainDb, long type, std::array<Real, 5>& c) noexcept
{
    const float w = kPi * static_cast<float>(f);
    const Real cw = static_cast<Real>(std::cos(w));
    const Real sw = static_cast<Real>(std::sin(w));
    switch (type) {
    case EqualizerFilter::LowPass1:
    case EqualizerFilter::HighPass1: {
        const float half = 0.5f * w;
        const Real a = static_cast<Real>((std::cos(half) - std::sin(half)) / (std::cos(half) + std::sin(half)));
        const Real b0 = type == EqualizerFilter::LowPass1 ? (1 - a) / 2 : (1 + a) / 2;
        c = { b0, type == EqualizerFilter::LowPass1 ? b0 : -b0, 0, a, 0 };
        return;
    }
    case EqualizerFilter::LowPass2:
    case EqualizerFilter::HighPass2: {
        const Real x = static_cast<Real>(static_cast<float>(width) * static_cast<float>(sw));
        const Real r = (x - 2) / (x + 2);
        const Real a1 = cw * (1 - r);
        const Real b0 = type == EqualizerFilter::LowPass2 ? (1 - a1 - r) / 4 : (1 + a1 - r) / 4;
        c = { b0, type == EqualizerFilter::LowPass2 ? 2 * b0 : -2 * b0, b0, a1, r };
        return;
    }
    case EqualizerFilter::Peak: {
        const Real A = std::pow(Real(10), gainDb / 20);
        const Real x = static_cast<Real>(static_cast<float>(width) * std::sin(0.5f * w));
        const Real k = A > 1 ? Real(1) : A;
        const Real p = (x - k) / (x + k);
        const Real a1 = cw * (1 - p);
        const Real lift = (A - 1) * (1 + p) / 2;
        c = { 1 + lift, -a1, -(p + lift), a1, p };
        return;
    }
    case EqualizerFilter::LowShelf:
    case EqualizerFilter::HighShelf: {
        const Real A = std::pow(Real(10), gainDb / 40);
        const Real beta = std::sqrt(A) * static_cast<Real>(static_cast<float>(width) * static_cast<float>(sw));
        if (type == EqualizerFilter::LowShelf) {
            const Real d = (A + 1) + (A - 1) * cw + beta;
            c = { A * ((A + 1) - (A - 1) * cw + beta) / d, 2 * A * ((A - 1) - (A + 1) * cw) / d,
                A * ((A + 1) - (A - 1) * cw - beta) / d, 2 * ((A - 1) + (A + 1) * cw) / d,
                -((A + 1) + (A - 1) * cw - beta) / d };
        } else {
            const Real d = (A + 1) - (A - 1) * cw + beta;
            c = { A * ((A + 1) + (A - 1) * cw + beta) / d, -2 * A * ((A - 1) + (A + 1) * cw) / d,
                A * ((A + 1) + (A - 1) * cw - beta) / d, -2 * ((A - 1) - (A + 1) * cw) / d,
                -((A + 1) - (A - 1) * cw - beta) / d };
        }
        return;
    }
    default:
        c = { 1, -Real(0), -Real(0), 0, 0 };
        return;
    }
}

} // namespace

// --- band --------------------------------------------------------------------------

EqualizerFilter::EqualizerFilter()
{
    reset(44100.0f);
}

void EqualizerFilter::reset(float sampleRate) noexcept
{
    m_memory = {};
    m_current = m_base = { 1.0f, -0.0f, -0.0f, 0.0f, 0.0f };
    m_delta = {};
    storeTarget(m_current, false);
    m_currentOn = m_baseOn = false;
    m_dezipRunning = false;
    m_requestedChanges.store(0, std::memory_order_relaxed);
    m_appliedChanges = 0;
    m_fadeValue = 0.0f;
    m_fadeCoefficient = fadeCoefficientFor(sampleRate);
    m_holdChanges.store(false, std::memory_order_relaxed);
    m_dezipEnabled = true;
    m_sampleRate = std::isfinite(sampleRate) ? std::max(32000.0f, sampleRate) : 44100.0f;
    m_frequency = 0.5f;
    m_width = 1.0f;
    m_gain = 0.0f;
    m_type = Off;
}

bool EqualizerFilter::design(float frequency, float width, float gainDb, long type, bool on, Coefficients& out) noexcept
{
    const bool bandOn = on && type >= 0 && type <= HighShelf && (type < Peak || gainDb != 0.0f);
    std::array<double, 5> c {};
    if (type >= 0 && type <= HighShelf && bandOn) {
        designOn<double>(frequency, width, gainDb, type, c);
    } else if (type >= 0 && type <= HighShelf) {
        // Off: the poles stay, the numerator equals the denominator.
        designOn<double>(frequency, width, gainDb, type, c);
        c = { 1.0, -c[3], -c[4], c[3], c[4] };
    } else {
        designOn<double>(frequency, width, gainDb, Off, c);
    }
    for (std::size_t i = 0; i < 5; ++i)
        out[i] = static_cast<float>(c[i]);
    return bandOn;
}

void EqualizerFilter::storeTarget(const Coefficients& c, bool on) noexcept
{
    for (std::size_t i = 0; i < 5; ++i)
        m_target[i].store(c[i], std::memory_order_relaxed);
    m_targetOn.store(on, std::memory_order_relaxed);
}

void EqualizerFilter::setfilter(float frequency, float width, float gainDb, long type, bool on) noexcept
{
    m_frequency = std::isfinite(frequency) ? std::clamp(frequency, 0.0001f, 0.999f) : 0.5f;
    m_width = std::isfinite(width) ? std::clamp(width, 0.0004f, 5.0f) : 1.0f;
    m_gain = clampedGain(gainDb);
    m_type = type;
    Coefficients c;
    const bool bandOn = design(m_frequency, m_width, m_gain, type, on, c);
    if (m_dezipEnabled) {
        m_holdChanges.store(true, std::memory_order_relaxed);
        // The targets' stores stay after the hold (a seqlock's writer side).
        std::atomic_thread_fence(std::memory_order_release);
        storeTarget(c, bandOn);
        m_holdChanges.store(false, std::memory_order_release);
        m_requestedChanges.fetch_add(1, std::memory_order_acq_rel);
    } else {
        storeTarget(c, bandOn);
        m_current = m_base = c;
        m_delta = {};
        m_currentOn = m_baseOn = bandOn;
    }
}

bool EqualizerFilter::calcMag(const float* frequencies, float* magnitudes, long n) const noexcept
{
    if (!m_targetOn.load(std::memory_order_relaxed) || !frequencies || !magnitudes || n < 0)
        return false;
    const bool high = m_sampleRate > 96000.0f;
    std::array<float, 5> c {};
    if (m_type >= 0 && m_type <= HighShelf)
        designOn<float>(high ? m_frequency : m_frequency / 2.0f, m_width, m_gain, m_type, c);
    for (long i = 0; i <= n; ++i) {
        const float w = kPi * frequencies[i] * (high ? 1.0f : 0.5f);
        const std::complex<float> z1 = std::polar(1.0f, -w);
        const std::complex<float> z2 = std::polar(1.0f, -2.0f * w);
        magnitudes[i] = std::abs(c[0] + c[1] * z1 + c[2] * z2) / std::abs(1.0f - c[3] * z1 - c[4] * z2);
    }
    return true;
}

void EqualizerFilter::render(float* const* channels, int channelCount, long frames) noexcept
{
    const int count = std::clamp(channelCount, 0, kChannels);
    if (m_dezipRunning) {
        // The coefficients move every sample; all channels run side by side.
        for (long i = 0; i < frames; ++i) {
            m_fadeValue = stepFade(m_fadeValue, m_fadeCoefficient);
            for (std::size_t k = 0; k < 5; ++k)
                m_current[k] = m_fadeValue * m_delta[k] + m_base[k];
            const double b0 = m_current[0], b1 = m_current[1], b2 = m_current[2], a1 = m_current[3], a2 = m_current[4];
            for (int ch = 0; ch < count; ++ch) {
                auto& [s1, s2] = m_memory[static_cast<std::size_t>(ch)];
                const double x = channels[ch][i];
                const double y = b0 * x + s1;
                s1 = b1 * x + a1 * y + s2;
                s2 = b2 * x + a2 * y;
                channels[ch][i] = static_cast<float>(y);
            }
        }
    } else if (m_currentOn) {
        const double b0 = m_current[0], b1 = m_current[1], b2 = m_current[2], a1 = m_current[3], a2 = m_current[4];
        for (int ch = 0; ch < count; ++ch) {
            auto& [s1, s2] = m_memory[static_cast<std::size_t>(ch)];
            float* data = channels[ch];
            for (long i = 0; i < frames; ++i) {
                const double x = data[i];
                const double y = b0 * x + s1;
                s1 = b1 * x + a1 * y + s2;
                s2 = b2 * x + a2 * y;
                data[i] = static_cast<float>(y);
            }
        }
    }
    endOfBlock();
}

void EqualizerFilter::endOfBlock() noexcept
{
    if (m_dezipRunning) {
        if (!(m_fadeValue > 0.0f)) {
            m_dezipRunning = false;
            m_current = m_base;
            m_currentOn = m_baseOn;
        }
    } else if (!m_holdChanges.load(std::memory_order_acquire)) {
        const std::int64_t requested = m_requestedChanges.load(std::memory_order_acquire);
        if (requested != m_appliedChanges) {
            Coefficients target;
            for (std::size_t k = 0; k < 5; ++k)
                target[k] = m_target[k].load(std::memory_order_relaxed);
            const bool on = m_targetOn.load(std::memory_order_relaxed);
            // A setter that began meanwhile is taken at a later block (the
            // targets' loads stay before the second look).
            std::atomic_thread_fence(std::memory_order_acquire);
            if (!m_holdChanges.load(std::memory_order_acquire)
                && m_requestedChanges.load(std::memory_order_acquire) == requested) {
                m_appliedChanges = requested;
                m_dezipRunning = true;
                m_fadeValue = 1.0f;
                m_base = target;
                for (std::size_t k = 0; k < 5; ++k)
                    m_delta[k] = m_current[k] - target[k];
                m_baseOn = on;
            }
        }
    }
    for (auto& memory : m_memory)
        for (double& s : memory)
            if (std::fabs(s) < kMemoryFlush)
                s = 0.0;
}

bool EqualizerFilter::settled() const noexcept
{
    return !m_dezipRunning && m_appliedChanges == m_requestedChanges.load(std::memory_order_acquire);
}

// --- gain --------------------------------------------------------------------------

void EqualizerGain::reset(float sampleRate) noexcept
{
    m_current = m_base = 1.0f;
    m_delta = 0.0f;
    m_target.store(1.0f, std::memory_order_relaxed);
    m_currentOn = m_baseOn = false;
    m_targetOn.store(false, std::memory_order_relaxed);
    m_dezipRunning = false;
    m_requestedChanges.store(0, std::memory_order_relaxed);
    m_appliedChanges = 0;
    m_fadeValue = 0.0f;
    m_fadeCoefficient = fadeCoefficientFor(sampleRate);
    m_holdChanges.store(false, std::memory_order_relaxed);
    m_dezipEnabled = true;
    m_gainDb = 0.0f;
}

void EqualizerGain::setgain(float gainDb) noexcept
{
    const float clamped = std::isfinite(gainDb) ? std::clamp(gainDb, -48.0f, 48.0f) : 0.0f;
    const bool on = clamped <= -0.1f || clamped >= 0.1f;
    m_gainDb = clampedGain(clamped);
    const float linear = std::pow(10.0f, m_gainDb / 20.0f);
    if (m_dezipEnabled) {
        m_holdChanges.store(true, std::memory_order_relaxed);
        // The targets' stores stay after the hold (a seqlock's writer side).
        std::atomic_thread_fence(std::memory_order_release);
        m_target.store(linear, std::memory_order_relaxed);
        m_targetOn.store(on, std::memory_order_relaxed);
        m_holdChanges.store(false, std::memory_order_release);
        m_requestedChanges.fetch_add(1, std::memory_order_acq_rel);
    } else {
        m_target.store(linear, std::memory_order_relaxed);
        m_targetOn.store(on, std::memory_order_relaxed);
        m_current = m_base = linear;
        m_delta = 0.0f;
        m_currentOn = m_baseOn = on;
    }
}

void EqualizerGain::render(float* const* channels, int channelCount, long frames) noexcept
{
    if (m_dezipRunning) {
        for (long i = 0; i < frames; ++i) {
            m_fadeValue = stepFade(m_fadeValue, m_fadeCoefficient);
            m_current = m_fadeValue * m_delta + m_base;
            for (int ch = 0; ch < channelCount; ++ch)
                channels[ch][i] *= m_current;
        }
    } else if (m_currentOn) {
        for (int ch = 0; ch < channelCount; ++ch)
            for (long i = 0; i < frames; ++i)
                channels[ch][i] *= m_current;
    }
    endOfBlock();
}

void EqualizerGain::endOfBlock() noexcept
{
    if (m_dezipRunning) {
        if (!(m_fadeValue > 0.0f)) {
            m_dezipRunning = false;
            m_current = m_base;
            m_currentOn = m_baseOn;
        }
        return;
    }
    if (m_holdChanges.load(std::memory_order_acquire))
        return;
    const std::int64_t requested = m_requestedChanges.load(std::memory_order_acquire);
    if (requested == m_appliedChanges)
        return;
    const float target = m_target.load(std::memory_order_relaxed);
    const bool on = m_targetOn.load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    if (m_holdChanges.load(std::memory_order_acquire)
        || m_requestedChanges.load(std::memory_order_acquire) != requested)
        return;
    m_appliedChanges = requested;
    m_dezipRunning = true;
    m_fadeValue = 1.0f;
    m_base = target;
    m_delta = m_current - target;
    m_baseOn = on;
}

bool EqualizerGain::settled() const noexcept
{
    return !m_dezipRunning && m_appliedChanges == m_requestedChanges.load(std::memory_order_acquire);
}
