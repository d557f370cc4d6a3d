#include "soundengine/parts/effects/vintagechorus.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{

struct Types {
    qkParameterTypeFloat chorusRate { 0.4f, 3.2f, "%.2f", "Hz" };
    qkParameterTypeSquared chorusDepth { 0.0f, 10.0f, "%.2f", "ms" };
    qkParameterTypeExp flangerRate { 0.016f, 10.0f, "%.2f", "Hz" };
    qkParameterTypeFloat headroom { -20.0f, 0.0f, "%.1f", "dB FS" };
};

const Types& types()
{
    static const Types t;
    return t;
}

std::vector<qkParameterInfo> chorusTable()
{
    using P = qkParameterInfo;
    return {
        P::withDisplay("Rate", "Rate", 0.5f, &types().chorusRate),
        P::withDisplay("Depth", "Depth", 0.5f, &types().chorusDepth),
        P::withDisplay("Mix", "Mix/Width", 0.5f, &ZqEffect::P_Percent()),
        P::withDisplay("Feedback", "Feedback", 0.0f, &ZqEffect::P_Percent()),
    };
}

std::vector<qkParameterInfo> flangerTable()
{
    using P = qkParameterInfo;
    return {
        P::withDisplay("Rate", "Rate", 0.5f, &types().flangerRate),
        P::withDisplay("Depth", "Depth", 0.5f, &ZqEffect::P_Percent()),
        P::withDisplay("Feedback", "Feedback", 0.5f, &ZqEffect::P_Percent()),
        P::withDisplay("Headroom", "Headroom", 0.5f, &types().headroom),
        P::withDisplay("Mix", "Mix", 0.5f, &ZqEffect::P_Percent()),
    };
}

float triangle(float p) noexcept
{
    return p > 0.5f ? 1.0f - p : p;
}

} // namespace

// --- the chorus ---------------------------------------------------------------------

VintageChorus::VintageChorus(qkDSP_Parent* parent, qkStreamInfo* info)
    : ZqEffect(chorusTable(), parent, info)
{
    initParams(qkDSP::getParameterInfo(0), kVisibleParameters, kParameters);
    for (long i = 0; i < kParameters; ++i)
        apply(i, getParameter(i));
}

VintageChorus::~VintageChorus() = default;

void VintageChorus::prepare(float sampleRate)
{
    const auto length = static_cast<std::size_t>(0.012f * sampleRate);
    if (m_line.count() < length)
        m_line.reset(length, 3);
}

void VintageChorus::setParameter(long index, float value)
{
    qkDSP::setParameter(index, value);
    if (index >= 0 && index < kParameters)
        apply(index, getParameter(index));
}

void VintageChorus::apply(long index, float v) noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    const float T = samplePeriod();
    switch (index) {
    case kRate:
        // Rate changes act at once: no ramp.
        m_increment.store(2.0f * T * types().chorusRate.value2float(v), relaxed);
        return;
    case kDepth:
        m_depth.target.store(0.0098f * v * v * sampleRate(), relaxed);
        break;
    case kMix: {
        const float feedback = m_feedback.target.load(relaxed);
        const float f = 1.0f - feedback;
        if (v < 0.5f) {
            m_dryL.target.store(1.0f - 0.58f * v, relaxed);
            m_dryR.target.store(1.0f - 0.58f * v, relaxed);
            m_wetL.target.store(0.435f * v * f, relaxed);
            m_wetR.target.store(0.435f * v * f, relaxed);
            m_fixedGain.target.store(0.0f, relaxed);
        } else {
            const float dryRight = 1.42f * (1.0f - v);
            m_dryL.target.store(0.58f * v + 0.42f, relaxed);
            m_dryR.target.store(dryRight, relaxed);
            m_wetL.target.store(0.3063f * f * dryRight, relaxed);
            m_wetR.target.store((0.215f * v + 0.11f) * f, relaxed);
            m_fixedGain.target.store((v - 0.5f) * feedback, relaxed);
        }
        break;
    }
    case kFeedback:
        m_feedback.target.store(0.44f * (2.0f * v - v * v), relaxed);
        apply(kMix, getParameter(kMix));
        break;
    default:
        return;
    }
    m_pending.store(true, std::memory_order_release);
}

const char* VintageChorus::getData(long id, long& length)
{
    if (id != kLfoId) {
        length = 0;
        return nullptr;
    }
    m_lfoOut = m_phase > 1.0f ? 1.0f : 0.0f;
    length = sizeof(m_lfoOut);
    return reinterpret_cast<const char*>(&m_lfoOut);
}

void VintageChorus::reset(qkStreamInfo* info) noexcept
{
    ZqEffect::reset(info);
    const float rate = sampleRate();
    const float T = samplePeriod();
    if (info)
        prepare(rate); // the owner's thread: grows only
    for (long i = 0; i < kParameters; ++i)
        apply(i, getParameter(i));
    m_filter = {};
    // Kept below 1 at low rates, where the law would make the filter blow up.
    m_e = std::min(0.9f, rate > 64000.0f ? 33290.0f * T + 0.029f : 19051.0f * T + 0.24f);
    m_lfoCoefficient = 200.0f * T;
    const auto length = static_cast<int>(0.012f * rate);
    m_length = m_line.count() >= static_cast<std::size_t>(length) && length > 4 ? length : 0;
    m_line.clear();
    m_fixedOffset = static_cast<int>(0.005f * rate);
    m_write = 0;
    m_phase = m_smoothed = 0.0f;
    m_baseDelay = 0.00175f * rate;
    m_pending.store(false, std::memory_order_relaxed);
    for (Ramp* r : { &m_dryL, &m_dryR, &m_wetL, &m_wetR, &m_fixedGain, &m_feedback, &m_depth })
        r->snap();
}

void VintageChorus::render(float** in, float** out, long frames, long& flags, long offset) noexcept
{
    if (frames <= 0)
        return;
    if (m_length == 0) {
        std::memset(out[0] + offset, 0, sizeof(float) * static_cast<std::size_t>(frames));
        std::memset(out[1] + offset, 0, sizeof(float) * static_cast<std::size_t>(frames));
        flags |= kOutputSilent;
        return;
    }
    const float increment = m_increment.load(std::memory_order_relaxed);
    if (!tailContinues(flags, frames)) {
        if (!m_pending.load(std::memory_order_acquire)) {
            flags |= kOutputSilent;
            m_phase = std::fmod(m_phase + static_cast<float>(frames) * increment, 2.0f);
            return;
        }
    }
    flags &= ~kOutputSilent;

    // The ramps of this block.
    bool ramping = false;
    if (m_pending.exchange(false, std::memory_order_acq_rel)) {
        const float k = dezipStep();
        bool again = false;
        for (Ramp* r : { &m_dryL, &m_dryR, &m_wetL, &m_wetR, &m_fixedGain, &m_feedback }) {
            r->step = (r->target.load(std::memory_order_relaxed) - r->current) * k;
            if (std::fabs(r->step) < 1e-6f)
                r->snap();
            else
                again = true;
        }
        const float depthTarget = m_depth.target.load(std::memory_order_relaxed);
        m_depth.step = (depthTarget - m_depth.current) * k;
        if (std::fabs(m_depth.step) < 1e-6f)
            m_depth.snap();
        else if (std::fabs(depthTarget - m_depth.current) > 0.1f + 0.001f * m_depth.current)
            again = true;
        ramping = true;
        if (again)
            m_pending.store(true, std::memory_order_release);
    }
    if (!ramping)
        for (Ramp* r : { &m_dryL, &m_dryR, &m_wetL, &m_wetR, &m_fixedGain, &m_feedback, &m_depth })
            r->step = 0.0f;

    const int M = m_length;
    float* buf = m_line.data();
    int t = m_write + m_fixedOffset;
    if (t >= M)
        t -= M;
    const float* inL = in[0] + offset;
    const float* inR = in[1] + offset;
    float* outL = out[0] + offset;
    float* outR = out[1] + offset;
    for (long n = 0; n < frames; ++n) {
        const float xl = inL[n], xr = inR[n];
        for (Ramp* r : { &m_dryL, &m_dryR, &m_wetL, &m_wetR, &m_fixedGain, &m_feedback, &m_depth })
            r->current += r->step;
        m_phase += increment;
        if (m_phase > 2.0f)
            m_phase -= 2.0f;
        const float tri = m_phase > 1.0f ? 2.0f - m_phase : m_phase;
        m_smoothed += (tri + 0.1f * (tri * tri - tri) - m_smoothed) * m_lfoCoefficient;
        const float position = std::max(0.0f, m_depth.current * m_smoothed + m_baseDelay);
        int i = static_cast<int>(position);
        const float f = position - static_cast<float>(i);
        i = std::min(i, M - 1);
        int j = m_write + i;
        if (j >= M)
            j -= M;
        const float y0 = buf[j], y1 = buf[j + 1], y2 = buf[j + 2], y3 = buf[j + 3];
        const float h
            = (((3.0f * (y1 - y2) - y0 + y3) * f + (2.0f * y0 - 5.0f * y1 + 4.0f * y2 - y3)) * f + (y2 - y0)) * f
            + 2.0f * y1;
        const float wet = (0.455f + 0.045f * m_smoothed) * h;
        if (m_write <= 0) {
            buf[M] = buf[0];
            buf[M + 1] = buf[1];
            buf[M + 2] = buf[2];
            m_write = M - 1;
        } else {
            --m_write;
        }
        if (t <= 0)
            t = M;
        outL[n] = m_dryL.current * xl + m_wetL.current * wet + m_fixedGain.current * buf[t - 1];
        outR[n] = m_dryR.current * xr + m_wetR.current * wet;
        --t;
        // The input low-pass, then into the line.
        const float x = wet * m_feedback.current + xl + xr + 1e-8f;
        m_filter[0] += (x - m_filter[0]) * m_e;
        const float old = m_filter[1];
        m_filter[1] += (m_filter[0] - m_filter[1]) * m_e;
        const float v = m_filter[1] + old;
        m_filter[2] += (v - m_filter[3] - m_filter[2]) * m_e;
        m_filter[3] += m_filter[2] * m_e;
        buf[m_write] = m_filter[3];
    }
}

// --- the flanger --------------------------------------------------------------------

VintageFlanger::VintageFlanger(qkDSP_Parent* parent, qkStreamInfo* info)
    : ZqEffect(flangerTable(), parent, info)
{
    for (long i = 0; i < kParameters; ++i)
        apply(i, getParameter(i));
}

VintageFlanger::~VintageFlanger() = default;

void VintageFlanger::prepare(float sampleRate)
{
    const auto length = static_cast<std::size_t>(2 * static_cast<int>(0.015f * sampleRate));
    if (m_line.count() < length)
        m_line.reset(length, 2);
}

void VintageFlanger::setParameter(long index, float value)
{
    qkDSP::setParameter(index, value);
    if (index >= 0 && index < kParameters)
        apply(index, getParameter(index));
}

bool VintageFlanger::setData(long id, const void*, long)
{
    if (id != kZqzz)
        return false;
    // The patch's "Disabled": a feedback that dies away.
    float factor = m_feedbackFactor.load(std::memory_order_relaxed);
    while (factor > 0.85f && !m_feedbackFactor.compare_exchange_weak(factor, 0.85f, std::memory_order_relaxed)) { }
    return true;
}

void VintageFlanger::apply(long index, float v) noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    const float rate = sampleRate();
    switch (index) {
    case kRate:
        m_increment.store(types().flangerRate.value2float(v) * samplePeriod(), relaxed);
        break;
    case kDepth: {
        const float b = (1.0f - v) * (1.0f - v);
        m_minimum.store((0.0007f * b + 0.0001f) * rate, relaxed);
        m_span.store((0.0135f - 0.0134f * b) * rate, relaxed);
        break;
    }
    case kFeedback:
        m_feedbackFactor.store(v <= 0.91f ? 1.1f * v : 1.0f + 1.5f * (v - 0.91f), relaxed);
        m_gainTarget.store(v < 0.6f ? 1.0f : 1.0f - 3.125f * (v - 0.6f) * (v - 0.6f), relaxed);
        break;
    case kHeadroom:
        m_floor.store(-std::exp(2.5f * v - 4.15f), relaxed);
        break;
    case kMix:
        m_mixTarget.store(v, relaxed);
        break;
    default:
        break;
    }
}

void VintageFlanger::reset(qkStreamInfo* info) noexcept
{
    ZqEffect::reset(info);
    const float rate = sampleRate();
    if (info)
        prepare(rate); // the owner's thread: grows only
    for (long i = 0; i < kParameters; ++i)
        apply(i, getParameter(i));
    m_band = m_low = m_smoothedFeedback = 0.0f;
    // Kept stable at low rates (the law holds from 32 kHz on).
    m_filterCoefficient = std::min(0.5f, 16000.0f * samplePeriod());
    const int length = 2 * static_cast<int>(0.015f * rate);
    m_length = m_line.count() >= static_cast<std::size_t>(length) && length >= 4 ? length : 0;
    m_line.clear();
    m_write = 1;
    m_phase = 0.0f;
    m_coefficient = 25.0f * samplePeriod();
    m_delay = m_minimum.load(std::memory_order_relaxed);
    m_mix = m_mixTarget.load(std::memory_order_relaxed);
    m_gain = m_gainTarget.load(std::memory_order_relaxed);
}

void VintageFlanger::render(float** in, float** out, long frames, long& flags, long offset) noexcept
{
    if (frames <= 0)
        return;
    if (m_length == 0) {
        std::memset(out[0] + offset, 0, sizeof(float) * static_cast<std::size_t>(frames));
        std::memset(out[1] + offset, 0, sizeof(float) * static_cast<std::size_t>(frames));
        flags |= kOutputSilent;
        return;
    }
    constexpr auto relaxed = std::memory_order_relaxed;
    const float increment = m_increment.load(relaxed);
    const float minimum = m_minimum.load(relaxed);
    const float span = m_span.load(relaxed);
    const long inFlags = flags;
    if (!tailContinues(flags, frames)) {
        flags |= kOutputSilent;
        m_phase = std::fmod(m_phase + static_cast<float>(frames) * increment, 1.0f);
        m_delay = minimum + span * triangle(m_phase);
        m_mix = m_mixTarget.load(relaxed);
        m_gain = m_gainTarget.load(relaxed);
        return;
    }
    flags &= ~kOutputSilent;
    const float k = dezipStep();
    auto stepOf = [&](float target, float& current) {
        const float step = (target - current) * k;
        if (std::fabs(step) < 1e-6f) {
            current = target;
            return 0.0f;
        }
        return step;
    };
    const float mixStep = stepOf(m_mixTarget.load(relaxed), m_mix);
    const float gainStep = stepOf(m_gainTarget.load(relaxed), m_gain);
    const float factor = m_feedbackFactor.load(relaxed);
    const float floor = m_floor.load(relaxed);
    const int L = m_length;
    float* buf = m_line.data();
    const float* inL = in[0] + offset;
    const float* inR = in[1] + offset;
    float* outL = out[0] + offset;
    float* outR = out[1] + offset;
    for (long n = 0; n < frames; ++n) {
        const float xl = inL[n], xr = inR[n];
        const float y = factor * m_band;
        m_smoothedFeedback += (y - m_smoothedFeedback) * m_coefficient;
        const float fb = y - m_smoothedFeedback;
        buf[m_write] = m_gain * xr + fb;
        buf[m_write - 1] = m_gain * xl + fb;
        m_gain += gainStep;
        m_phase += increment;
        if (m_phase > 1.0f)
            m_phase -= 1.0f;
        m_delay += (minimum + span * triangle(m_phase) - m_delay) * m_coefficient;
        const float position = std::clamp(m_delay, 0.0f, static_cast<float>(L / 2 - 2));
        const int i = static_cast<int>(position);
        const float f = position - static_cast<float>(i);
        int j = m_write + 2 * i - 1;
        if (j >= L)
            j -= L;
        const float tapL = buf[j] + (buf[j + 2] - buf[j]) * f;
        const float tapR = buf[j + 1] + (buf[j + 3] - buf[j + 1]) * f;
        if (m_write > 1) {
            m_write -= 2;
        } else {
            buf[L] = buf[0];
            buf[L + 1] = buf[1];
            m_write = L - 1;
        }
        // The feedback band-pass, its negative swing floored.
        m_band = std::max(m_band, floor);
        m_band += (tapL + tapR + 1e-8f - m_low - 2.0f * m_band) * m_filterCoefficient;
        m_low += m_band * m_filterCoefficient;
        outL[n] = xl + m_mix * (tapL - xl);
        outR[n] = xr + m_mix * (tapR - xr);
        m_mix += mixStep;
    }
    if ((inFlags & kInputSilent) && !outputIsSilent(out, frames, offset, 2, 1e-6f))
        m_tailCounter = tailLength();
}
