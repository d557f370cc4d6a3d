#include "soundengine/parts/effects/frequencyshifter.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

struct FrequencyShifterTypes {
    qkParameterTypeString mode { "Up|Down|Up & Down|Stereo", -1 };
    qkParameterTypeExp freq { 0.01f, 10000.0f, "%.2f", "Hz" };
};

const FrequencyShifterTypes& types()
{
    static const FrequencyShifterTypes t;
    return t;
}

constexpr auto entry = &qkParameterInfo::withDisplay;

std::vector<qkParameterInfo> parameterTable()
{
    const FrequencyShifterTypes& t = types();
    return {
        entry("Mode", "Mode", 0.0f, &t.mode),
        entry("Freq", "Freq", 0.25f, &t.freq),
        entry("Feedback", "Feedback", 0.0f, &ZqEffect::P_Percent()),
        entry("Mix", "Mix", 1.0f, &ZqEffect::P_Percent()),
    };
}

// Glides a value by one block's step, snapping when the step is tiny.
float stepFor(float& current, float target, float c) noexcept
{
    const float step = (target - current) * c;
    if (std::fabs(step) < 1e-6f) {
        current = target;
        return 0.0f;
    }
    return step;
}

} // namespace

FrequencyShifter::FrequencyShifter(qkDSP_Parent* parent, qkStreamInfo* info)
    : ZqEffect(parameterTable(), parent, info)
{
    for (long i = 0; i < kParameters; ++i)
        derive(i);
}

FrequencyShifter::~FrequencyShifter() = default;

void FrequencyShifter::setParameter(long index, float value)
{
    qkDSP::setParameter(index, value);
    derive(index);
}

void FrequencyShifter::derive(long index) noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    const bool listed = index >= 0 && index < kParameters;
    const float v = listed ? getParameter(index) : 0.0f;
    switch (index) {
    case kMode:
        m_mode.store(std::clamp(types().mode.value2int(v), 0, 3), relaxed);
        break;
    case kFreq: {
        // Limited to 0.498 of the rate; below 1e-6 of it the oscillator stands still.
        QSineOscT1 oscillator;
        oscillator.setFrequency(types().freq.value2float(v) / sampleRate());
        m_increment.store(oscillator.phaseIncrement, relaxed);
        break;
    }
    case kFeedback:
        m_feedbackTarget.store(0.95f * v, relaxed);
        break;
    case kMix:
        m_mixTarget.store(v, relaxed);
        break;
    default:
        break;
    }
}

void FrequencyShifter::clearFilters() noexcept
{
    m_hilbert[0].init();
    m_hilbert[1].init();
    m_previous[0] = m_previous[1] = 0.0f;
    m_dc[0] = m_dc[1] = 0.0f;
}

void FrequencyShifter::reset(qkStreamInfo* info) noexcept
{
    ZqEffect::reset(info);
    clearFilters();
    m_oscillator.init();
    m_dcCoeff = 250.0f / sampleRate();
    for (long i = 0; i < kParameters; ++i)
        derive(i);
    m_feedback = m_feedbackTarget.load(std::memory_order_relaxed);
    m_mix = m_mixTarget.load(std::memory_order_relaxed);
    m_modeInUse = m_mode.load(std::memory_order_relaxed);
}

void FrequencyShifter::render(float** in, float** out, long frames, long& flags, long offset) noexcept
{
    if (frames <= 0 || !in || !out)
        return;
    constexpr auto relaxed = std::memory_order_relaxed;
    const int mode = m_mode.load(relaxed);
    const float feedbackTarget = m_feedbackTarget.load(relaxed);
    const float mixTarget = m_mixTarget.load(relaxed);
    flags &= ~kOutputSilent;
    if (!tailContinues(flags, frames)) {
        flags |= kOutputSilent;
        m_feedback = feedbackTarget;
        m_mix = mixTarget;
        m_modeInUse = mode;
        return;
    }

    const float c = dezipStep();
    const float feedbackStep = stepFor(m_feedback, feedbackTarget, c);
    // A mode change fades the effect out, switches, and fades it in again.
    const float mixStep = stepFor(m_mix, mode != m_modeInUse ? 0.0f : mixTarget, c);
    if (m_mix < 0.01f && mode != m_modeInUse) {
        m_modeInUse = mode;
        clearFilters();
    }
    for (HilbertFilter& h : m_hilbert)
        h.antiDenormal = h.antiDenormal > 0.0f ? -1e-10f : 1e-10f;
    m_oscillator.phaseIncrement = m_increment.load(relaxed);

    const float* inL = in[0] + offset;
    const float* inR = in[1] + offset;
    float* outL = out[0] + offset;
    float* outR = out[1] + offset;
    const float kd = m_dcCoeff;
    if (m_modeInUse == kUpAndDown) {
        for (long n = 0; n < frames; ++n) {
            const float xL = inL[n] + ZqEffect::DENORM;
            const float xR = inR[n] + ZqEffect::DENORM;
            m_oscillator.step();
            const float u = m_oscillator.cosineOut;
            const float yL = (m_feedback * m_previous[0] + 2.0f * xL) * u - m_dc[0];
            const float yR = (m_feedback * m_previous[1] + 2.0f * xR) * u - m_dc[1];
            m_previous[0] = yL;
            m_previous[1] = yR;
            m_dc[0] += kd * yL;
            m_dc[1] += kd * yR;
            const float g = 1.0f - 0.7f * m_feedback;
            outL[n] = xL + m_mix * (g * yL - xL);
            outR[n] = xR + m_mix * (g * yR - xR);
            m_feedback += feedbackStep;
            m_mix += mixStep;
        }
        // The filters run on so that their state stays in step for a switch back.
        m_hilbert[0].process(0.0f);
        m_hilbert[1].process(0.0f);
        return;
    }
    const float signL = m_modeInUse == kUp ? 1.0f : -1.0f;
    const float signR = m_modeInUse == kDown ? -1.0f : 1.0f;
    HilbertFilter& left = m_hilbert[0];
    HilbertFilter& right = m_hilbert[1];
    for (long n = 0; n < frames; ++n) {
        const float xL = inL[n] + ZqEffect::DENORM;
        const float xR = inR[n] + ZqEffect::DENORM;
        left.process(xL + m_feedback * m_previous[0]);
        right.process(xR + m_feedback * m_previous[1]);
        m_oscillator.step();
        const float u = m_oscillator.cosineOut;
        const float w = m_oscillator.sineOut;
        // The filter's second output (outB) is the delayed branch, its first the direct one.
        const float yL = u * left.outB + signL * w * left.outA - m_dc[0];
        const float yR = u * right.outB + signR * w * right.outA - m_dc[1];
        m_previous[0] = yL;
        m_previous[1] = yR;
        m_dc[0] += kd * yL;
        m_dc[1] += kd * yR;
        outL[n] = xL + m_mix * (yL - xL);
        outR[n] = xR + m_mix * (yR - xR);
        m_feedback += feedbackStep;
        m_mix += mixStep;
    }
}
