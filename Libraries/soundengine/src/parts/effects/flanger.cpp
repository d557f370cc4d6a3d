#include "soundengine/parts/effects/flanger.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

struct FlangerTypes {
    qkParameterTypeSquared depth { 0.0f, 12.0f, "%.2f", "ms" };
    qkParameterTypeSquared preDelay { 0.0f, 12.0f, "%.2f", "ms" };
    qkParameterTypeString sync { "8/4|6/4|5/4|4/4|3/4|1T|2|4D|2T|4|8D|4T|8|16D|8T|16", -1 };
};

const FlangerTypes& types()
{
    static const FlangerTypes t;
    return t;
}

constexpr auto entry = &qkParameterInfo::withDisplay;

std::vector<qkParameterInfo> parameterTable()
{
    const FlangerTypes& t = types();
    qkParameterInfo trigger = entry("Trigger", "Trigger", 0.0f, &ZqEffect::P_OffOn());
    trigger.kind = static_cast<std::int32_t>(qkFourCC("butn"));
    qkParameterInfo wave = entry("LfoWave", "LFO Wave", 0.0f, &ZqEffect::P_Percent());
    wave.description = "Adjust from triangle to sine wave modulation";
    return {
        trigger,
        entry("Sync", "Sync", 0.0f, &ZqEffect::P_OffOn()),
        entry("Rate", "Rate", 0.5f, &ZqEffect::P_LfoRate()),
        entry("Depth", "Depth", 0.5f, &t.depth),
        entry("PreDelay", "Delay", 0.25f, &t.preDelay),
        entry("Feedback", "Feedback", 0.5f, &ZqEffect::P_Bipolar()),
        entry("Invert", "Invert", 0.0f, &ZqEffect::P_OffOn()),
        entry("LowCut", "Low Cut", 0.0f, &ZqEffect::P_LowCut()),
        wave,
        entry("LfoPhase", "Offset", 0.5f, &ZqEffect::P_Degrees()),
        entry("Mix", "Mix", 0.5f, &ZqEffect::P_Percent()),
    };
}

constexpr float kCyclesPerBeat[Flanger::kSyncChoices] = { 0.125f, 1.0f / 6.0f, 0.2f, 0.25f, 1.0f / 3.0f, 0.375f, 0.5f,
    2.0f / 3.0f, 0.75f, 1.0f, 4.0f / 3.0f, 1.5f, 2.0f, 8.0f / 3.0f, 3.0f, 4.0f };
constexpr float kFeedbackSpan = 8.1f;

// Brings a phase into (-1, 1].
float wrapPhase(float p) noexcept
{
    while (p > 1.0f)
        p -= 2.0f;
    while (p <= -1.0f)
        p += 2.0f;
    return p;
}

} // namespace

float Flanger::cyclesPerBeat(int choice) noexcept
{
    return kCyclesPerBeat[std::clamp(choice, 0, kSyncChoices - 1)];
}

Flanger::Flanger(qkDSP_Parent* parent, qkStreamInfo* info)
    : ZqEffect(parameterTable(), parent, info)
    , m_syncRateEntry(*qkDSP::getParameterInfo(kRate))
{
    m_syncRateEntry.type = &types().sync;
    prepare(44100.0f);
}

Flanger::~Flanger() = default;

void Flanger::prepare(float sampleRate)
{
    m_line.allocate(FlangerLine::floatsFor(sampleRate));
}

const qkParameterInfo* Flanger::getParameterInfo(long index)
{
    // Per instance: the shared table keeps the hertz type.
    if (index == kRate && m_sync.load(std::memory_order_relaxed))
        return &m_syncRateEntry;
    return qkDSP::getParameterInfo(index);
}

void Flanger::setParameter(long index, float value)
{
    qkDSP::setParameter(index, value);
    derive(index);
    if (index == kSync)
        // Kind 2 tells hosts to fetch the changed type of the rate.
        notifyObservers(qkObserver::kParameterChanged, kRate, getParameter(kRate), nullptr, 0);
}

bool Flanger::setData(long id, const void*, long)
{
    if (id != kShortenTailId)
        return false;
    m_clampRequest.store(true, std::memory_order_release);
    m_pending.store(true, std::memory_order_release);
    return true;
}

Flanger::Gains Flanger::mixLaw(float m) const noexcept
{
    const float f = m_target[kF].load(std::memory_order_relaxed);
    float base = 2.0f * m - m * m;
    if (getParameter(kInvert) > 0.5f)
        base = -base;
    const float f2 = f * f;
    return { 1.0f - m * m, base * (1.0f - 0.000122f * f2 * f2 * f2) };
}

void Flanger::applyMixLaw() noexcept
{
    const Gains g = mixLaw(m_triggerOn.load(std::memory_order_relaxed) ? 0.5f : getParameter(kMix));
    m_target[kDry].store(g.dry, std::memory_order_relaxed);
    m_target[kWet].store(g.wet, std::memory_order_relaxed);
}

void Flanger::derive(long index) noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    const float rate = sampleRate();
    const bool listed = index >= 0 && index < kParameters;
    const float v = listed ? getParameter(index) : 0.0f;
    switch (index) {
    case kTrigger:
        m_triggerOn.store(v >= 0.5f, relaxed);
        break;
    case kSync:
        m_sync.store(v >= 0.5f, relaxed);
        derive(kRate);
        break;
    case kRate: {
        const float cycles2 = 2.0f * cyclesPerBeat(types().sync.value2int(v));
        m_cycles2.store(cycles2, relaxed);
        if (m_sync.load(relaxed))
            m_increment.store(cycles2 * static_cast<float>(streamBeatsPerFrame()), relaxed);
        else
            m_increment.store(2.0f * ZqEffect::P_LfoRate().value2float(v) / rate, relaxed);
        return; // the rate leaves the smoothing alone
    }
    case kDepth:
        m_target[kDepthSamples].store(types().depth.value2float(v) * 0.001f * rate, relaxed);
        break;
    case kPreDelay:
        m_target[kPreDelaySamples].store(types().preDelay.value2float(v) * 0.001f * rate, relaxed);
        break;
    case kFeedback:
        m_target[kF].store((v - 0.5f) * kFeedbackSpan, relaxed);
        applyMixLaw();
        break;
    case kInvert:
    case kMix:
        applyMixLaw();
        break;
    case kLowCut:
        m_lowCut.store(onePoleCoeff((v < 0.01f ? 5.0f : ZqEffect::P_LowCut().value2float(v)) / rate), relaxed);
        break;
    case kLfoWave:
        m_target[kWave].store(2.0f * v, relaxed);
        break;
    case kLfoPhase:
        m_target[kOffset].store(2.0f * v + 1.0f, relaxed);
        break;
    default:
        break;
    }
    m_pending.store(true, std::memory_order_release);
}

void Flanger::reset(qkStreamInfo* info) noexcept
{
    ZqEffect::reset(info);
    // prepare() sized the line for this rate; a rate it was not told of gets what fits.
    m_line.clear(FlangerLine::floatsFor(sampleRate()));
    m_phase = 0.0f;
    m_clampRequest.store(false, std::memory_order_relaxed);
    for (long i = 0; i < kParameters; ++i)
        derive(i);
    m_triggered = false;
    m_envelope = 0.0f;
    for (int i = 0; i < kSmoothed; ++i) {
        m_current[i] = m_target[i].load(std::memory_order_relaxed);
        m_step[i] = 0.0f;
    }
    m_pending.store(false, std::memory_order_release); // nothing glides after reset
}

void Flanger::resync(long flags, double tempo) noexcept
{
    ZqEffect::resync(flags, tempo);
    takeTempo();
    if (m_sync.load(std::memory_order_relaxed))
        derive(kRate);
}

float Flanger::syncTarget() const noexcept
{
    const qkStreamInfo* info = streamInfo();
    if (!info)
        return m_phase;
    const double distance
        = (info->getCurrentBeat() - info->getReferenceBeat()) * m_cycles2.load(std::memory_order_relaxed);
    // Phase 0 on the reference beat; a floored modulo keeps beats before it in range too.
    const double t = distance + 1.0;
    return static_cast<float>(t - 2.0 * std::floor(t / 2.0)) - 1.0f;
}

bool Flanger::setUpSmoothing(const Gains* goal) noexcept
{
    if (!m_pending.exchange(false, std::memory_order_acquire))
        return false;
    const float c = dezipStep();
    bool again = false;
    for (int i = 0; i < kSmoothed; ++i) {
        float target = m_target[i].load(std::memory_order_relaxed);
        if (goal && i == kDry)
            target = goal->dry;
        else if (goal && i == kWet)
            target = goal->wet;
        const float difference = target - m_current[i];
        float step = difference * c;
        if (std::fabs(step) < 1e-6f) {
            m_current[i] = target;
            step = 0.0f;
        } else if (i == kDepthSamples) {
            if (std::fabs(difference) > 0.1f + 0.001f * m_current[i])
                again = true;
        } else if (i != kPreDelaySamples) {
            again = true;
        }
        m_step[i] = step;
    }
    if (again)
        m_pending.store(true, std::memory_order_release);
    return true;
}

float Flanger::currentDelay(int channel) const noexcept
{
    const float p = channel == 0 ? m_phase : wrapPhase(m_phase + m_current[kOffset]);
    return shape(p, m_current[kWave]) * m_current[kDepthSamples] + m_current[kPreDelaySamples];
}

void Flanger::render(float** in, float** out, long frames, long& flags, long offset) noexcept
{
    if (frames <= 0 || m_line.length() < 16 || !in || !out)
        return;
    constexpr auto relaxed = std::memory_order_relaxed;
    const bool inputSilent = (flags & kInputSilent) != 0;
    flags &= ~kOutputSilent;
    float increment = m_increment.load(relaxed);
    const bool sync = m_sync.load(relaxed);
    if (!tailContinues(flags, frames)) {
        flags |= kOutputSilent;
        if (!m_pending.load(std::memory_order_acquire)) {
            if (sync && !m_triggered)
                m_phase = syncTarget();
            else
                m_phase = wrapPhase(m_phase + static_cast<float>(frames) * increment);
            return;
        }
        flags &= ~kOutputSilent;
    }

    // Requests of the control side, taken at the block's start.
    if (m_clampRequest.exchange(false, std::memory_order_acquire)) {
        const float f = m_target[kF].load(relaxed);
        m_target[kF].store(std::clamp(f, -3.0f, 3.0f), relaxed);
    }
    const bool triggerOn = m_triggerOn.load(relaxed);
    Gains triggerGoal;
    if (triggerOn && m_envelope < 1.0f) {
        m_triggered = true;
        m_envelope = 1.0f;
        m_phase = 0.0f;
        m_pending.store(true, std::memory_order_release);
    } else if (!triggerOn && m_envelope > 0.0f) {
        // Back to the knob's mix over two beats.
        m_envelope = std::max(0.0f, m_envelope - static_cast<float>(streamBeatsPerFrame()) * frames * 0.5f);
        m_pending.store(true, std::memory_order_release);
    }
    if (m_envelope > 0.0f) {
        const float mix = getParameter(kMix);
        triggerGoal = mixLaw(triggerOn ? 0.5f : (0.5f - mix) * m_envelope * m_envelope + mix);
    }
    if (sync && !m_triggered) {
        float target = syncTarget();
        if (m_phase >= 0.0f && target < m_phase - 1.0f)
            target += 2.0f;
        if (m_phase < 0.0f && target > m_phase + 1.0f)
            target -= 2.0f;
        increment += (target - m_phase) * 4.0f / sampleRate();
    }
    const bool glides = setUpSmoothing(m_envelope > 0.0f ? &triggerGoal : nullptr);

    const float g = m_lowCut.load(relaxed);
    const float* input[2] = { in[0] + offset, in[1] + offset };
    float* output[2] = { out[0] + offset, out[1] + offset };
    float* v = m_current;
    for (long n = 0; n < frames; ++n) {
        if (glides) {
            for (int i = 0; i < kSmoothed; ++i)
                v[i] += m_step[i];
        }
        // The phase lock may slow the LFO below 0: wrap both ways.
        m_phase = wrapPhase(m_phase + increment);
        const float rightPhase = wrapPhase(m_phase + v[kOffset]);
        const float delays[2] = { shape(m_phase, v[kWave]) * v[kDepthSamples] + v[kPreDelaySamples],
            shape(rightPhase, v[kWave]) * v[kDepthSamples] + v[kPreDelaySamples] };
        const float x[2] = { input[0][n], input[1][n] };
        float y[2];
        m_line.frame(x, v[kF], g, delays, y);
        output[0][n] = y[0] * v[kWet] + x[0] * v[kDry];
        output[1][n] = y[1] * v[kWet] + x[1] * v[kDry];
    }
    if (inputSilent && !outputIsSilent(out, frames, offset, 2, ZqEffect::SILENT))
        m_tailCounter = tailLength();
}
