#include "soundengine/parts/effects/vintagephaser.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

struct Types {
    qkParameterTypeExp rate { 0.1f, 10.0f, "%.2f", "Hz" };
    qkParameterTypeExp rateRatio { 25.0f, 400.0f, "%.0f", "%" };
    qkParameterTypeString offsetType { "Phase|Rate", -1 };
    qkParameterTypeString model { "Vibe|Stone|Ninety|Tron", -1 };
};

const Types& types()
{
    static const Types t;
    return t;
}

std::vector<qkParameterInfo> table()
{
    using P = qkParameterInfo;
    const Types& t = types();
    return {
        P::withDisplay("Rate", "Rate", 0.5f, &t.rate),
        P::withDisplay("Depth", "Depth", 0.5f, &ZqEffect::P_Percent()),
        P::withDisplay("Feedback", "Feedback", 0.0f, &ZqEffect::P_Percent()),
        P::withDisplay("Offset", "Offset", 0.5f, &ZqEffect::P_Degrees()),
        P::withDisplay("OffsetType", "Offset Type", 0.0f, &t.offsetType),
        P::withDisplay("Model", "Model", 0.67f, &t.model),
        P::withDisplay("Mix", "Mix", 0.5f, &ZqEffect::P_Percent()),
    };
}

float stage(float g, float u, float& s) noexcept
{
    const float y = g * u + s;
    s = u - g * y;
    return y;
}

} // namespace

VintagePhaser::VintagePhaser(qkDSP_Parent* parent, qkStreamInfo* info)
    : ZqEffect(table(), parent, info)
{
    m_offsetInfo = *qkDSP::getParameterInfo(kOffset);
    m_model = kStone; // until the first reset applies the Model value
}

VintagePhaser::~VintagePhaser() = default;

const qkParameterInfo* VintagePhaser::getParameterInfo(long index)
{
    if (index != kOffset)
        return qkDSP::getParameterInfo(index);
    m_offsetInfo.type = m_rateOffset.load(std::memory_order_relaxed)
        ? static_cast<const qkParameterType*>(&types().rateRatio)
        : &ZqEffect::P_Degrees();
    return &m_offsetInfo;
}

void VintagePhaser::setParameter(long index, float value)
{
    qkDSP::setParameter(index, value);
    if (index >= 0 && index < kParameters)
        apply(index, getParameter(index));
}

void VintagePhaser::apply(long index, float v) noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    const float T = samplePeriod();
    switch (index) {
    case kRate:
        m_increment.store(types().rate.value2float(v) * 2.0f * kUpdate * T, relaxed);
        apply(kOffset, getParameter(kOffset));
        break;
    case kDepth: {
        float a = 0.0f, b = 0.0f;
        switch (m_modelChoice.load(relaxed)) {
        case kVibe:
            a = 0.69f - 0.44f * v;
            b = 0.69f + 0.287f * (v + 0.4f * (v - v * v));
            break;
        case kStone:
            a = 0.34f - 0.34f * v;
            b = 0.34f + 0.58f * v;
            break;
        case kNinety:
            a = 0.5f - 0.4f * v;
            b = 0.5f + 0.42f * v;
            break;
        case kTron:
            a = 0.77f - 0.56f * v;
            b = 0.77f + 0.14f * (2.0f * v - v * v);
            break;
        default:
            break;
        }
        m_top.store(std::log(6.2831855f * T) + 4.605f + 4.605f * b, relaxed);
        m_width.store(b - a, relaxed);
        m_span.store(4.605f * (b - a), relaxed);
        break;
    }
    case kFeedback:
        m_feedback1Target.store(-0.9f * (2.0f * v - v * v), relaxed);
        m_feedback2Target.store(0.4f * (v + v * v), relaxed);
        break;
    case kOffset:
        m_offsetTarget.store(2.0f * v + 1.0f, relaxed);
        m_rightIncrement.store(m_increment.load(relaxed) * types().rateRatio.value2float(v) / 100.0f, relaxed);
        break;
    case kOffsetType:
        m_rateOffset.store(types().offsetType.value2int(v) != 0, relaxed);
        break;
    case kModel:
        m_modelChoice.store(std::clamp(types().model.value2int(v), 0, 3), relaxed);
        apply(kDepth, getParameter(kDepth));
        break;
    case kMix:
        m_mix.store(v, relaxed);
        break;
    default:
        break;
    }
}

void VintagePhaser::resetDezip() noexcept
{
    const float m = m_mix.load(std::memory_order_relaxed);
    m_wet = 2.0f * m - m * m;
    m_dry = 1.0f - m * m;
    m_feedback1 = m_feedback1Target.load(std::memory_order_relaxed);
    m_feedback2 = m_feedback2Target.load(std::memory_order_relaxed);
    m_offsetCurrent = m_offsetTarget.load(std::memory_order_relaxed);
}

void VintagePhaser::reset(qkStreamInfo* info) noexcept
{
    ZqEffect::reset(info);
    for (long i = 0; i < kParameters; ++i)
        apply(i, getParameter(i));
    m_model = m_modelChoice.load(std::memory_order_relaxed);
    m_countdown = 1;
    m_leftPhase = m_rightPhase = 0.0f;
    m_channels = {};
    m_lowCutCoefficient = 750.0f * samplePeriod();
    resetDezip();
}

float VintagePhaser::curve(float p) const noexcept
{
    const float a = std::fabs(p);
    switch (m_model) {
    case kVibe:
        return a + 0.3f * (p * p - a);
    case kTron:
        return a + m_width.load(std::memory_order_relaxed) * (p * p - a);
    default:
        return 2.0f * p * p - p * p * p * p;
    }
}

void VintagePhaser::lfoUpdate() noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    const float increment = m_increment.load(relaxed);
    m_leftPhase += increment;
    if (m_leftPhase > 1.0f)
        m_leftPhase -= 2.0f;
    if (m_rateOffset.load(relaxed)) {
        m_rightPhase += m_rightIncrement.load(relaxed);
    } else {
        m_offsetCurrent += (m_offsetTarget.load(relaxed) - m_offsetCurrent) * increment;
        // Offset current minus one cycle first: no offset is exactly the left phase.
        m_rightPhase = m_leftPhase + (m_offsetCurrent - 2.0f);
    }
    for (int guard = 0; m_rightPhase > 1.0f && guard < 8; ++guard)
        m_rightPhase -= 2.0f;
    for (int guard = 0; m_rightPhase < -1.0f && guard < 8; ++guard)
        m_rightPhase += 2.0f;
    const float top = m_top.load(relaxed), span = m_span.load(relaxed);
    const float c = m_model == kVibe ? 0.03f : m_model == kStone ? 1.0f : 0.39f;
    const float phases[2] = { m_leftPhase, m_rightPhase };
    for (int ch = 0; ch < 2; ++ch) {
        Channel& s = m_channels[static_cast<std::size_t>(ch)];
        const float omega = std::exp(top - span * curve(phases[ch]));
        s.kStep = ((omega - 1.0f) - s.k) / static_cast<float>(kUpdate);
        s.k2Step = m_model == kTron ? 0.0f : ((c * omega - 1.0f) - s.k2) / static_cast<float>(kUpdate);
    }
}

void VintagePhaser::render(float** in, float** out, long frames, long& flags, long offset) noexcept
{
    if (frames <= 0)
        return;
    if (!tailContinues(flags, frames)) {
        flags |= kOutputSilent;
        resetDezip();
        return;
    }
    flags &= ~kOutputSilent;
    constexpr auto relaxed = std::memory_order_relaxed;
    m_model = m_modelChoice.load(relaxed);
    const float k = dezipStep();
    auto stepOf = [&](float target, float& current) {
        const float step = (target - current) * k;
        if (std::fabs(step) < 1e-6f) {
            current = target;
            return 0.0f;
        }
        return step;
    };
    const float m = m_mix.load(relaxed);
    const float wetStep = stepOf(2.0f * m - m * m, m_wet);
    const float dryStep = stepOf(1.0f - m * m, m_dry);
    const bool tron = m_model == kTron;
    const float f1 = m_feedback1Target.load(relaxed);
    // Vibe and Ninety keep a little feedback even at 0.
    const float usedTarget = tron ? m_feedback2Target.load(relaxed) : m_model == kStone ? f1 : 0.6f * f1 - 0.1f;
    float& used = tron ? m_feedback2 : m_feedback1;
    const float feedbackStep = stepOf(usedTarget, used);

    const float* input[2] = { in[0] + offset, in[1] + offset };
    float* output[2] = { out[0] + offset, out[1] + offset };
    for (long n = 0; n < frames; ++n) {
        if (--m_countdown <= 0) {
            m_countdown = kUpdate;
            lfoUpdate();
        }
        for (int ch = 0; ch < 2; ++ch) {
            Channel& s = m_channels[static_cast<std::size_t>(ch)];
            s.k += s.kStep;
            s.k2 += s.k2Step;
            const float xin = input[ch][n];
            if (!tron) {
                const float x = xin + 1e-8f;
                const float y1 = stage(s.k, x, s.states[0]);
                const float y2 = stage(s.k2, y1, s.states[1]);
                const float y3 = stage(s.k, y2 + m_feedback1 * s.fed, s.states[2]);
                const float y4 = stage(s.k2, y3, s.states[3]);
                s.fed = y4;
                output[ch][n] = m_wet * y4 + m_dry * x;
            } else {
                float y = xin + 1e-8f + m_feedback2 * s.fed;
                for (int st = 0; st < 6; ++st)
                    y = stage(s.k, y, s.states[static_cast<std::size_t>(st)]);
                s.fed = y - s.lowCut;
                s.lowCut += s.fed * m_lowCutCoefficient;
                output[ch][n] = m_wet * y + m_dry * xin;
            }
        }
        m_wet += wetStep;
        m_dry += dryStep;
        used += feedbackStep;
    }
    if (tron) {
        m_feedback1 = m_feedback1Target.load(relaxed);
    } else {
        m_feedback2 = m_feedback2Target.load(relaxed);
        for (Channel& s : m_channels)
            s.lowCut = 0.0f;
    }
}
