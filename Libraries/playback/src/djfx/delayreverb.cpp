#include "playback/djfx/delayreverb.h"

#include <algorithm>
#include <cmath>

namespace djfx
{

namespace
{
int clampedDelay(int samples) noexcept
{
    return std::clamp(samples, 0, Delay::kMaxDelay);
}
} // namespace

Delay::Delay()
{
    m_mix.reset(1.0f);
    setTargetFromTime();
}

void Delay::reset(float sampleRate) noexcept
{
    if (sampleRate > 0.0f && std::isfinite(sampleRate))
        m_sampleRate = sampleRate;
    m_currentDelay = 0;
    m_previousDelay = 0;
    m_timeMs = 500.0f;
    setTargetFromTime();
    m_feedback = 0.0f;
    m_mix.reset(1.0f);
    m_feedbackLeft = 0.0f;
    m_feedbackRight = 0.0f;
    m_fadePosition = -1.0f;
    m_fadeStep = 1000.0f / m_sampleRate;
}

void Delay::setTargetFromTime() noexcept
{
    m_targetDelay = clampedDelay(timeMsToSamples(m_timeMs, m_sampleRate));
}

void Delay::setTime(float ms) noexcept
{
    if (std::isnan(ms) || ms < 0.0f)
        return;
    m_timeMs = ms;
    setTargetFromTime();
}

void Delay::setTempo(float tempo, float beats) noexcept
{
    if (!(tempo > 0.0f) || !std::isfinite(tempo) || std::isnan(beats) || beats < 0.0f)
        return;
    m_timeMs = tempoToBeatLengthMs(tempo, beats);
    setTargetFromTime();
}

void Delay::setFeedback(float f) noexcept
{
    if (!std::isnan(f))
        m_feedback = std::clamp(f, -kMaxFeedback, kMaxFeedback);
}

void Delay::setMix(float m) noexcept
{
    if (!std::isnan(m))
        m_mix.setTarget(std::clamp(m, 0.0f, 1.0f));
}

void Delay::process(float** in, float** out, std::size_t frames) noexcept
{
    if (m_fadePosition < 0.0f) {
        m_fadePosition = 0.0f;
        m_currentDelay = m_targetDelay;
    }
    for (std::size_t i = 0; i < frames; ++i) {
        m_mix.smooth();
        const float xl = in[0][i];
        const float xr = in[1][i];
        m_memory.write(m_feedbackLeft * m_feedback + xl, m_feedbackRight * m_feedback + xr);
        float vl = 0.0f;
        float vr = 0.0f;
        if (m_fadePosition != 0.0f) {
            float ol = 0.0f, or_ = 0.0f, nl = 0.0f, nr = 0.0f;
            m_memory.read(ol, or_, -m_previousDelay);
            m_memory.read(nl, nr, -m_currentDelay);
            vl = ol + (nl - ol) * m_fadePosition;
            vr = or_ + (nr - or_) * m_fadePosition;
            m_fadePosition += m_fadeStep;
            if (m_fadePosition > 1.0f)
                m_fadePosition = 0.0f;
        } else {
            m_memory.read(vl, vr, -m_currentDelay);
            if (m_currentDelay != m_targetDelay) {
                m_fadePosition = m_fadeStep;
                m_previousDelay = m_currentDelay;
                m_currentDelay = m_targetDelay;
            }
        }
        m_feedbackLeft = vl;
        m_feedbackRight = vr;
        const float g = m_mix.getValue();
        out[0][i] = xl * (1.0f - g) + vl * g;
        out[1][i] = xr * (1.0f - g) + vr * g;
    }
}

const std::array<float, 6> ReverbinGate::kRingAllpassDelayMs = { 12.89f, 17.17f, 23.83f, 16.21f, 14.91f, 31.47f };
const std::array<float, 6> ReverbinGate::kRingHighShelfDelayMs = { 16.73f, 22.41f, 30.31f, 19.53f, 22.89f, 29.86f };
const std::array<float, 6> ReverbinGate::kRingDelayMs = { 67.67f, 91.34f, 78.73f, 103.2f, 89.02f, 129.8f };
const std::array<int, 4> ReverbinGate::kEarlyReflectionOffsets = { 120, 152, 256, 352 };
const std::array<float, 6> ReverbinGate::kRingDecayScales
    = { 0.8f, 0.5454772f, 0.66892695f, 0.4502402f, 0.5663406f, 0.29278156f };
const std::array<float, 6> ReverbinGate::kOutputTapWeight = { 0.32f, 0.38f, 0.45f, 0.4f, 0.45f, 0.55f };

namespace
{
// The ring's gain round its six lines at low frequencies is
// decay^6 × the product of the scales; keep it at 0.99.
float maxRingDecay() noexcept
{
    float product = 1.0f;
    for (const float scale : ReverbinGate::kRingDecayScales)
        product *= scale;
    return std::pow(0.99f / product, 1.0f / 6.0f);
}
} // namespace

const float ReverbinGate::kMaxRingDecay = maxRingDecay();

ReverbinGate::ReverbinGate()
    : m_ringAllpassLine(std::make_unique<ShortLines>())
    , m_ringShelfLine(std::make_unique<ShortLines>())
    , m_ringLine(std::make_unique<RingLines>())
{
    reset(44100.0f);
}

void ReverbinGate::reset(float sampleRate) noexcept
{
    if (sampleRate > 0.0f && std::isfinite(sampleRate))
        m_sampleRate = sampleRate;
    m_preDelayLine.fill(0.0f);
    m_preDelayIndex = 0;
    for (auto& line : m_diffuser)
        line.fill(0.0f);
    m_diffuserIndex = 0;
    for (auto& line : *m_ringAllpassLine)
        line.fill(0.0f);
    for (auto& line : *m_ringShelfLine)
        line.fill(0.0f);
    for (auto& line : *m_ringLine)
        line.fill(0.0f);
    m_ringAllpassIndex = 0;
    m_ringShelfIndex = 0;
    m_ringIndex = 0;
    m_ringShelfState.fill(0.0f);
    m_highPassState = 0.0f;
    m_inputShelfState = 0.0f;
    const auto length = [this](float ms, std::size_t line) {
        return std::clamp(timeMsToSamples(ms, m_sampleRate), 0, static_cast<int>(line) - 1) & ~7;
    };
    for (size_t j = 0; j < 6; ++j) {
        m_ringAllpassLength[j] = length(kRingAllpassDelayMs[j], kRingShortLine);
        m_ringHighShelfLength[j] = length(kRingHighShelfDelayMs[j], kRingShortLine);
        m_ringLength[j] = length(kRingDelayMs[j], kRingLine);
    }
    m_limiterGain = 1.0f;
    m_mix.setSampleRate(m_sampleRate);
    m_decay.setSampleRate(m_sampleRate);
    m_mix.reset(0.0f);
    m_decay.reset(0.5f);
}

void ReverbinGate::setMix(float m) noexcept
{
    if (!std::isnan(m))
        m_mix.setTarget(std::clamp(m, 0.0f, 1.0f));
}

void ReverbinGate::setDecay(float d) noexcept
{
    if (!std::isnan(d))
        m_decay.setTarget(std::clamp(d, 0.0f, 1.0f) * 1.795f + 0.1f);
}

float ReverbinGate::processSampleAllpass(float x, float* line, int length, float g) noexcept
{
    const float z = line[(m_diffuserIndex - static_cast<std::size_t>(length)) & (kDiffuserLine - 1)];
    const float v = x - g * z;
    line[m_diffuserIndex] = v;
    return g * v + z;
}

float ReverbinGate::processSampleHighPass(float x, float& state) const noexcept
{
    const float y = m_hpB * x + m_hpC * state;
    state = m_hpA * state + m_hpB * x;
    return y;
}

float ReverbinGate::processSampleHighShelf(float x, float& state) const noexcept
{
    const float u = m_shelfT * x;
    const float y = x + m_shelfS * state - 0.498813f * u;
    state = m_shelfP * state + u;
    return y;
}

float ReverbinGate::processSampleRingAllpass(float x, float* line, int length) noexcept
{
    const float z = line[(m_ringAllpassIndex - static_cast<std::size_t>(length)) & (kRingShortLine - 1)];
    const float v = x - m_ringAllpass * z;
    line[m_ringAllpassIndex] = v;
    return m_ringAllpass * v + z;
}

float ReverbinGate::processSampleEarlyReflection(float x) noexcept
{
    const float delayed
        = m_preDelayLine[(m_preDelayIndex - static_cast<std::size_t>(m_preDelay)) & (kPreDelayLine - 1)];
    m_preDelayLine[m_preDelayIndex] = x;
    m_preDelayIndex = (m_preDelayIndex + 1) & (kPreDelayLine - 1);

    // Sections 1 and 3 with g, 2 and 4 with −g.
    float s = delayed;
    for (size_t k = 0; k < 4; ++k)
        s = processSampleAllpass(
            s, m_diffuser[k].data(), kEarlyReflectionOffsets[k], (k % 2 == 0) ? m_earlyAllpass : -m_earlyAllpass);
    m_diffuserIndex = (m_diffuserIndex + 1) & (kDiffuserLine - 1);

    s = processSampleHighPass(s, m_highPassState);
    return processSampleHighShelf(s, m_inputShelfState);
}

void ReverbinGate::processSampleReverbRing(float e, float& left, float& right) noexcept
{
    const float decay = std::min(m_decay.getValue(), kMaxRingDecay);
    auto& ringAllpassLine = *m_ringAllpassLine;
    auto& ringShelfLine = *m_ringShelfLine;
    auto& ringLine = *m_ringLine;
    for (size_t j = 0; j < 6; ++j) {
        const float ap = processSampleRingAllpass(e, ringAllpassLine[j].data(), m_ringAllpassLength[j]);
        const float shelfIn = ringShelfLine[j][(m_ringShelfIndex - static_cast<std::size_t>(m_ringHighShelfLength[j]))
            & (kRingShortLine - 1)];
        const float h = processSampleHighShelf(shelfIn, m_ringShelfState[j]);
        const size_t previous = (j + 5) % 6;
        const float fb = decay * kRingDecayScales[j]
            * ringLine[previous][(m_ringIndex - static_cast<std::size_t>(m_ringLength[j])) & (kRingLine - 1)];
        const float w = ap + fb + m_ringAllpass * h;
        ringShelfLine[j][m_ringShelfIndex] = w;
        ringLine[j][m_ringIndex] = h - m_ringAllpass * w;
    }
    m_ringAllpassIndex = (m_ringAllpassIndex + 1) & (kRingShortLine - 1);
    m_ringShelfIndex = (m_ringShelfIndex + 1) & (kRingShortLine - 1);

    float l = m_direct * e;
    float r = m_direct * e;
    for (size_t j = 1; j < 6; ++j)
        l += kOutputTapWeight[j] * ringLine[j][m_ringIndex];
    for (size_t j = 0; j < 5; ++j)
        r += kOutputTapWeight[j] * ringLine[j][m_ringIndex];
    m_ringIndex = (m_ringIndex + 1) & (kRingLine - 1);
    left = l;
    right = r;
}

void ReverbinGate::updateLimiter(float& left, float& right) noexcept
{
    left *= m_limiterGain;
    right *= m_limiterGain;
    if (std::max(std::fabs(left), std::fabs(right)) > 0.31622776f)
        m_limiterGain *= 0.999f;
    else if (m_limiterGain < 1.0f)
        m_limiterGain = std::min(1.0f, m_limiterGain * 1.0005f);
}

void ReverbinGate::process(float** in, float** out, std::size_t frames) noexcept
{
    for (std::size_t i = 0; i < frames; ++i) {
        m_mix.smooth();
        m_decay.smooth();
        const float xl = in[0][i];
        const float xr = in[1][i];
        const float e = processSampleEarlyReflection((xl + xr) * 0.5f);
        float wetL = 0.0f;
        float wetR = 0.0f;
        processSampleReverbRing(e, wetL, wetR);
        updateLimiter(wetL, wetR);
        const float mix = m_mix.getValue();
        out[0][i] = xl + mix * wetL;
        out[1][i] = xr + mix * wetR;
    }
}

} // namespace djfx
