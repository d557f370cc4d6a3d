#include "soundengine/parts/effects/chorus.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace
{

// The three types of the table that are the chorus's own.
struct ChorusTypes {
    qkParameterTypeSquared depth { 0.0f, 24.0f, "%.2f", "ms" };
    qkParameterTypeSquared preDelay { 0.0f, 24.0f, "%.2f", "ms" };
    qkParameterTypeString wave { "Tri|Sine", -1 };
};

const ChorusTypes& types()
{
    static const ChorusTypes t;
    return t;
}

constexpr auto entry = &qkParameterInfo::withDisplay;

std::vector<qkParameterInfo> parameterTable()
{
    const ChorusTypes& t = types();
    return {
        entry("Rate", "Rate", 0.5f, &ZqEffect::P_LfoRate()),
        entry("Depth", "Depth", 0.25f, &t.depth),
        entry("PreDelay", "Delay", 0.5f, &t.preDelay),
        entry("Feedback", "Feedback", 0.0f, &ZqEffect::P_Percent()),
        entry("LfoWave", "LFO Wave", 1.0f, &t.wave),
        entry("LfoPhase", "Offset", 0.75f, &ZqEffect::P_Degrees()),
        entry("Mix", "Mix", 0.5f, &ZqEffect::P_Percent()),
    };
}

constexpr float kLineSeconds = 0.05f;
constexpr int kGuard = 3;
constexpr float kFeedbackScale = 0.245f;
constexpr float kEmphasis = 1.46f;

int lineLengthFor(float sampleRate) noexcept
{
    const float rate = std::isfinite(sampleRate) && sampleRate > 0.0f ? sampleRate : 44100.0f;
    return static_cast<int>(kLineSeconds * rate);
}

// Shape of the LFO at phase 0..2: a triangle 0..1..0, optionally smoothed.
float shape(float phase, bool smooth) noexcept
{
    float t = phase > 1.0f ? 2.0f - phase : phase;
    if (smooth)
        t = (3.0f - 2.0f * t) * t * t;
    return t;
}

float wrap(float phase) noexcept
{
    while (phase > 2.0f)
        phase -= 2.0f;
    return phase;
}

} // namespace

Chorus::Chorus(qkDSP_Parent* parent, qkStreamInfo* info)
    : ZqEffect(parameterTable(), parent, info)
{
    sizeLine(44100.0f);
}

Chorus::~Chorus() = default;

void Chorus::sizeLine(float sampleRate)
{
    const std::size_t needed = static_cast<std::size_t>(lineLengthFor(sampleRate)) + kGuard;
    if (m_line.size() < needed)
        m_line.reset(needed);
}

void Chorus::prepare(float sampleRate)
{
    sizeLine(sampleRate);
}

void Chorus::setParameter(long index, float value)
{
    qkDSP::setParameter(index, value);
    derive(index);
}

void Chorus::derive(long index) noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    const float rate = sampleRate();
    const float v = index >= 0 && index < kParameters ? getParameter(index) : 0.0f;
    const qkParameterInfo* info = index >= 0 && index < kParameters ? getParameterInfo(index) : nullptr;
    const float units = info && info->type ? info->type->value2float(v) : v;
    switch (index) {
    case kRate:
        m_increment.store(2.0f * units / rate, relaxed);
        return; // the rate glides by itself: no smoothing
    case kDepth:
        m_target[kDepthSamples].store(units * 0.001f * rate, relaxed);
        break;
    case kPreDelay:
        m_target[kPreDelaySamples].store(units * 0.001f * rate, relaxed);
        break;
    case kFeedback:
        m_target[kFeedbackGain].store(getParameter(kMix) < 0.01f ? 0.0f : kFeedbackScale * v, relaxed);
        break;
    case kLfoWave:
        m_smoothWave.store(info->type->value2int(v) != 0, relaxed);
        break;
    case kLfoPhase:
        m_target[kOffset].store(2.0f * v + 1.0f, relaxed);
        break;
    case kMix:
        m_target[kDry].store(1.0f - v * v, relaxed);
        m_target[kLineIn].store(0.5f * v - 0.25f * v * v, relaxed);
        derive(kFeedback);
        break;
    default:
        break;
    }
    m_pending.store(true, std::memory_order_release);
}

const char* Chorus::getData(long id, long& size)
{
    if (id != kLfoId) {
        size = 0;
        return nullptr;
    }
    m_lfoReport = m_leftPhase.load(std::memory_order_relaxed) > 1.0f ? 1.0f : 0.0f;
    size = sizeof m_lfoReport;
    return reinterpret_cast<const char*>(&m_lfoReport);
}

void Chorus::reset(qkStreamInfo* info) noexcept
{
    ZqEffect::reset(info);
    for (long i = 0; i < kParameters; ++i)
        derive(i);
    // prepare() sized the line for this rate; a rate it was not told of
    // gets what fits (the taps' delays are bounded by the line below).
    const int wanted = lineLengthFor(sampleRate());
    const int room = static_cast<int>(m_line.size()) - kGuard;
    m_length = wanted <= room ? wanted : room;
    m_line.clear();
    m_write = 0;
    m_phase = 0.0f;
    m_leftPhase.store(0.0f, std::memory_order_relaxed);
    m_emphasisL = 0.0f;
    m_emphasisR = 0.0f;
    for (int i = 0; i < kSmoothed; ++i) {
        m_current[i] = m_target[i].load(std::memory_order_relaxed);
        m_step[i] = 0.0f;
    }
    // The wet path fades in.
    m_current[kLineIn] = 0.0f;
    m_current[kFeedbackGain] = 0.0f;
    m_pending.store(true, std::memory_order_release);
}

bool Chorus::setUpSmoothing() noexcept
{
    if (!m_pending.exchange(false, std::memory_order_acquire))
        return false;
    const float c = dezipStep();
    bool glides = false;
    for (int i = 0; i < kSmoothed; ++i) {
        const float target = m_target[i].load(std::memory_order_relaxed);
        const float difference = target - m_current[i];
        float step = difference * c;
        if (std::fabs(step) < 1e-6f) {
            m_current[i] = target;
            step = 0.0f;
        } else if (i == kDepthSamples || i == kPreDelaySamples) {
            // A tenth of a sample plus 0.1 % of hysteresis.
            if (std::fabs(difference) > 0.1f + 0.001f * m_current[i])
                glides = true;
        } else {
            glides = true;
        }
        if (i == kDepthSamples)
            step *= 0.5f;
        else if (i == kPreDelaySamples)
            step *= 0.25f;
        m_step[i] = step;
    }
    if (glides)
        m_pending.store(true, std::memory_order_release);
    return glides;
}

float Chorus::tap(float phase, float depth, float preDelay, int write) const noexcept
{
    const float* b = m_line.data();
    float d = shape(phase, m_smoothWave.load(std::memory_order_relaxed)) * depth + preDelay;
    // Outside values (a line shorter than asked for) stay within the line.
    const float limit = static_cast<float>(m_length - 2);
    d = d < 0.0f ? 0.0f : (d > limit ? limit : d);
    const int i = static_cast<int>(d);
    const float f = d - static_cast<float>(i);
    int j = write + i;
    if (j >= m_length)
        j -= m_length;
    const float a1 = b[j] + (b[j + 1] - b[j]) * f;
    float f2 = f + 0.5f;
    int j2 = j;
    if (f2 > 1.0f) {
        f2 -= 1.0f;
        j2 = j + 1;
    }
    const float a2 = b[j2] + (b[j2 + 1] - b[j2]) * f2;
    return a1 + a2;
}

void Chorus::render(float** in, float** out, long frames, long& flags, long offset) noexcept
{
    if (frames <= 0 || m_length < 4 || !in || !out)
        return;
    const bool inputSilent = (flags & kInputSilent) != 0;
    flags &= ~kOutputSilent;
    if (!tailContinues(flags, frames)) {
        flags |= kOutputSilent;
        if (!m_pending.load(std::memory_order_acquire))
            return;
        flags &= ~kOutputSilent;
    }

    const bool glides = setUpSmoothing();
    const float increment = m_increment.load(std::memory_order_relaxed);
    float* b = m_line.data();
    const float* inL = in[0] + offset;
    const float* inR = in[1] + offset;
    float* outL = out[0] + offset;
    float* outR = out[1] + offset;
    float* v = m_current;
    int w = m_write;
    float phaseL = m_phase;
    for (long n = 0; n < frames; ++n) {
        if (glides) {
            for (int i = 0; i < kSmoothed; ++i)
                v[i] += m_step[i];
        }
        m_phase = wrap(m_phase + increment);
        phaseL = wrap(m_phase + v[kOffset]);
        const float tapL = tap(phaseL, v[kDepthSamples], v[kPreDelaySamples], w);
        m_emphasisL += kEmphasis * (tapL - m_emphasisL);
        const float phaseR = wrap(phaseL + v[kOffset]);
        const float tapR = tap(phaseR, v[kDepthSamples], v[kPreDelaySamples], w);
        m_emphasisR += kEmphasis * (tapR - m_emphasisR);
        if (w > 0) {
            --w;
        } else {
            std::memcpy(b + m_length, b, kGuard * sizeof(float));
            w = m_length - 1;
        }
        const float xL = inL[n];
        const float xR = inR[n];
        outL[n] = v[kDry] * xL + m_emphasisL;
        outR[n] = v[kDry] * xR + m_emphasisR;
        b[w] = (tapL + tapR) * v[kFeedbackGain] + (xL + xR) * v[kLineIn] + ZqEffect::DENORM;
    }
    m_write = w;
    m_leftPhase.store(phaseL, std::memory_order_relaxed);

    if (inputSilent && !outputIsSilent(out, frames, offset, 2, ZqEffect::SILENT))
        m_tailCounter = tailLength();
}
