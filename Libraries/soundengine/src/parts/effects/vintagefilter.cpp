#include "soundengine/parts/effects/vintagefilter.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

// The part's own parameter types, built once and shared read-only.
struct Types {
    qkParameterTypeString mode { "LP24|LP18|LP12|BP|HP", -1 };
    qkParameterTypeExp cutoff { 20.0f, 20000.0f, "", "Hz" };
    qkParameterTypeExp time { 0.01f, 10.0f, "", "s" };
    qkParameterTypeString noteValues { "8/4|6/4|5/4|4/4|3/4|1T|2|4D|2T|4|8D|4T|8|16D|8T|16", -1 };
};

const Types& types()
{
    static const Types t;
    return t;
}

constexpr float kCyclesPerBeat[16] = { 1.0f / 8, 1.0f / 6, 1.0f / 5, 1.0f / 4, 1.0f / 3, 3.0f / 8, 1.0f / 2, 2.0f / 3,
    3.0f / 4, 1.0f, 4.0f / 3, 3.0f / 2, 2.0f, 8.0f / 3, 3.0f, 4.0f };

// The resonance value above which a constant push lets the loop start from silence.
constexpr float kSelfOscillation = 0.9f;
// The envelope's mean square is held below this, so its logarithm stays finite.
constexpr float kLevelCeiling = 1e6f;
// Inputs are held within this (and non-finite ones silenced) before the loop.
constexpr float kInputCeiling = 1e4f;

std::vector<qkParameterInfo> table()
{
    using P = qkParameterInfo;
    const Types& t = types();
    std::vector<P> rows {
        P(0, "Mode", 0, 0.0f, "Mode", &t.mode, nullptr, 2),
        P::withDisplay("Cutoff", "Cutoff", 0.5f, &t.cutoff),
        P::withDisplay("Resonance", "Resonance", 0.5f, &ZqEffect::P_Percent()),
        P::withDisplay("Fat", "Fat", 0.5f, &ZqEffect::P_Percent200()),
        P::withDisplay("EnvDepth", "Env Depth", 0.5f, &ZqEffect::P_Bipolar()),
        P::withDisplay("Attack", "Attack", 0.1f, &t.time),
        P::withDisplay("Release", "Release", 0.25f, &t.time),
        P::withDisplay("LfoDepth", "LFO Depth", 0.0f, &ZqEffect::P_Percent()),
        P::withDisplay("LfoRate", "LFO Rate", 0.5f, &ZqEffect::P_LfoRate()),
        P::withDisplay("LfoSync", "LFO Sync", 0.0f, &ZqEffect::P_OffOn()),
        P::withDisplay("Output", "Output", 1.0f, &ZqEffect::P_dB_0()),
    };
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i].index = static_cast<std::int32_t>(i);
    return rows;
}

// 1 - exp(-0.001 e^(4 - 6v)): the follower's share per 0.5 ms control step.
float followerCoefficient(float v) noexcept
{
    return 1.0f - std::exp(-0.001f * std::exp(4.0f - 6.0f * v));
}

float cleanInput(float x) noexcept
{
    return std::isfinite(x) ? std::clamp(x, -kInputCeiling, kInputCeiling) : 0.0f;
}

// Phase wrapped into -1 .. 1 (the LFO's cycle spans 2).
float wrapPhase(float p) noexcept
{
    if (!std::isfinite(p))
        return 0.0f;
    if (p > 1.0f || p < -1.0f)
        p = std::fmod(p + 1.0f, 2.0f) + (p + 1.0f < 0.0f ? 1.0f : -1.0f);
    return p;
}

} // namespace

VintageFilter::VintageFilter(qkDSP_Parent* parent, qkStreamInfo* info)
    : ZqEffect(table(), parent, info)
{
    m_rateHz = *qkDSP::getParameterInfo(kLfoRate);
    m_rateNotes = m_rateHz;
    m_rateNotes.type = &types().noteValues;
    for (long i = 0; i < kParameters; ++i)
        apply(i, getParameter(i));
    jumpToTargets();
}

VintageFilter::~VintageFilter() = default;

const qkParameterInfo* VintageFilter::getParameterInfo(long index)
{
    if (index == kLfoRate)
        return m_sync.load(std::memory_order_relaxed) ? &m_rateNotes : &m_rateHz;
    return qkDSP::getParameterInfo(index);
}

void VintageFilter::setParameter(long index, float value)
{
    if (index < 0 || index >= kParameters || !std::isfinite(value))
        return;
    qkDSP::setParameter(index, value);
    apply(index, std::clamp(getParameter(index), 0.0f, 1.0f));
    // Editors re-read the rate's record, which now has the other type.
    if (index == kLfoSync && observer())
        notifyObservers(2, kLfoRate, getParameter(kLfoRate), nullptr, 0);
}

void VintageFilter::apply(long index, float v) noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    const float T = samplePeriod();
    switch (index) {
    case kMode:
        m_modeTarget.store(std::clamp(types().mode.value2int(v), 0, kModes - 1), relaxed);
        break;
    case kCutoff: {
        const float e = types().cutoff.value2float(v) * 0.87271f * T;
        m_g0.store(e + 0.426f * e * e, relaxed);
        break;
    }
    case kResonance:
        m_resonance.store(0.9f * v + 0.05f, relaxed);
        break;
    case kFat:
        m_fat.store(8.0f * v * v * v, relaxed);
        break;
    case kEnvDepth: {
        const float d = v - 0.5f;
        m_envDepth.store(8.0f * d * std::fabs(d), relaxed);
        break;
    }
    case kAttack:
        m_attack.store(followerCoefficient(v), relaxed);
        break;
    case kRelease:
        m_release.store(followerCoefficient(v), relaxed);
        break;
    case kLfoDepth:
        m_lfoDepth.store(16.0f * v * v, relaxed);
        break;
    case kLfoRate: {
        const int note = std::clamp(types().noteValues.value2int(v), 0, 15);
        m_syncFactor.store(2.0f * kCyclesPerBeat[note], relaxed);
        // The increment per control step, of the stream's tempo as last seen.
        const float rate = sampleRate();
        const auto interval = static_cast<float>(std::max(1, static_cast<int>(0.0005f * rate + 0.5f)));
        const float perFrame = m_sync.load(relaxed)
            ? m_syncFactor.load(relaxed) * static_cast<float>(streamBeatsPerFrame())
            : 2.0f * ZqEffect::P_LfoRate().value2float(v) * T;
        m_lfoIncrement.store(std::isfinite(perFrame) ? interval * perFrame : 0.0f, relaxed);
        break;
    }
    case kLfoSync:
        m_sync.store(v >= 0.5f, relaxed);
        apply(kLfoRate, std::clamp(getParameter(kLfoRate), 0.0f, 1.0f));
        break;
    case kOutput:
        m_gainTarget.store(v * v, relaxed);
        break;
    default:
        break;
    }
}

void VintageFilter::resync(long flags, double beats) noexcept
{
    ZqEffect::resync(flags, beats);
    if (flags == 0)
        return;
    takeTempo();
    apply(kLfoRate, std::clamp(getParameter(kLfoRate), 0.0f, 1.0f));
}

void VintageFilter::jumpToTargets() noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    m_mode = m_modeTarget.load(relaxed);
    m_crossfade = 0.0f;
    m_smoothedCutoff = m_g0.load(relaxed);
    m_gain = m_gainTarget.load(relaxed);
}

void VintageFilter::reset(qkStreamInfo* info) noexcept
{
    ZqEffect::reset(info);
    const float rate = sampleRate(), T = samplePeriod();
    for (Channel& c : m_channels) {
        c = Channel();
        c.decimator.init();
    }
    m_countdown = 1;
    m_interval = std::max(1, static_cast<int>(0.0005f * rate + 0.5f));
    m_intervalInverse = 1.0f / static_cast<float>(m_interval);
    m_lfoPhase = 0.0f;
    m_energy = m_level = 1e-4f;
    m_envTerm = 0.0f;
    m_envLowpass = 0.0f;
    m_envCoeff = 3000.0f * T;
    m_dcCoeff = 150.0f * T;
    for (long i = 0; i < kParameters; ++i)
        apply(i, std::clamp(getParameter(i), 0.0f, 1.0f));
    jumpToTargets();
    m_g = 0.45f;
    m_gStep = 0.0f;
}

float VintageFilter::syncTarget() const noexcept
{
    const qkStreamInfo* stream = streamInfo();
    if (!stream)
        return m_lfoPhase;
    const double position = std::fabs(stream->getCurrentBeat() - stream->getReferenceBeat());
    const double target = std::fmod(position * m_syncFactor.load(std::memory_order_relaxed) + 1.0, 2.0) - 1.0;
    return std::isfinite(target) ? static_cast<float>(target) : m_lfoPhase;
}

void VintageFilter::controlUpdate(float lfoIncrement) noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    float meanSquare = m_energy * m_intervalInverse;
    if (!(meanSquare < kLevelCeiling))
        meanSquare = kLevelCeiling;
    m_level += (meanSquare - m_level) * (meanSquare > m_level ? m_attack.load(relaxed) : m_release.load(relaxed));
    m_envTerm = (std::log(m_level) + 9.21f) * m_envDepth.load(relaxed);
    m_energy = static_cast<float>(m_interval) * 1e-4f;
    m_lfoPhase += lfoIncrement;
    if (m_lfoPhase > 1.0f)
        m_lfoPhase -= 2.0f;
    m_lfoPhase = wrapPhase(m_lfoPhase);
    const float lfoTerm = m_lfoDepth.load(relaxed) * m_lfoPhase * (1.0f - std::fabs(m_lfoPhase));
    m_smoothedCutoff += (m_g0.load(relaxed) - m_smoothedCutoff) * 0.03f;
    float target = m_smoothedCutoff * std::exp(m_envTerm + lfoTerm);
    target = std::isnan(target) ? kCutoffCap : std::min(kCutoffCap, target);
    m_gStep = (target - m_g) * m_intervalInverse;
}

// The loop's saturating feedback from the last stage, fed with Fat times the input.
float VintageFilter::feedback(const Channel& c, float input) const noexcept
{
    float v = c.s4 - m_fat.load(std::memory_order_relaxed) * input;
    v = std::fabs(v + 0.25f) - std::fabs(v - 0.25f);
    return v - (4.0f / 3.0f) * v * v * v;
}

// One sub-sample of a channel: the four stages and the crossfaded mode tap.
float VintageFilter::stage(Channel& c, float input, float G, float k, float fb, float xf) const noexcept
{
    const float u = input - k * fb;
    const float old1 = c.s1, old2 = c.s2, old3 = c.s3;
    c.s1 += G * (u + c.previousInput - 2.0f * c.s1);
    c.s2 += G * (c.s1 + old1 - 2.0f * c.s2);
    c.s3 += G * (c.s2 + old2 - 2.0f * c.s3);
    c.s4 += G * (c.s3 + old3 - 2.0f * c.s4);
    c.previousInput = u;
    const float taps[kModes] = { c.s4, c.s3, c.s2, c.s3 - c.s1, u - 2.0f * c.s1 + c.s2 };
    const float here = taps[m_mode];
    return here + xf * (taps[std::min(m_mode + 1, kModes - 1)] - here);
}

void VintageFilter::render(float** in, float** out, long frames, long& flags, long offset) noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    if (frames <= 0 || !in || !out)
        return;
    const float resonance = m_resonance.load(relaxed);
    const bool sync = m_sync.load(relaxed);
    const bool silentInput = (flags & kInputSilent) != 0;
    // A self-oscillating filter is its own source: its tail never runs out.
    if (resonance > kSelfOscillation)
        m_tailCounter = tailLength();
    if (!tailContinues(flags, frames)) {
        flags |= kOutputSilent;
        jumpToTargets();
        if (sync)
            m_lfoPhase = syncTarget();
        else
            m_lfoPhase
                = wrapPhase(m_lfoPhase + static_cast<float>(frames) * m_intervalInverse * m_lfoIncrement.load(relaxed));
        return;
    }
    flags &= ~kOutputSilent;

    // The LFO's increment for this block: synced, it is pulled towards the
    // transport's phase (a quarter-second glide, no jump).
    const float T = samplePeriod();
    float lfoIncrement = m_lfoIncrement.load(relaxed);
    if (sync) {
        float target = syncTarget();
        if (m_lfoPhase < 0.0f && target > 1.0f + m_lfoPhase)
            target -= 2.0f;
        else if (m_lfoPhase >= 0.0f && target < m_lfoPhase - 1.0f)
            target += 2.0f;
        lfoIncrement += (target - m_lfoPhase) * 4.0f * static_cast<float>(m_interval) * T;
    }

    const float s = dezipStep();
    const float gainTarget = m_gainTarget.load(relaxed);
    float gainStep = (gainTarget - m_gain) * s;
    if (std::fabs(gainStep) < 1e-6f) {
        m_gain = gainTarget;
        gainStep = 0.0f;
    }
    // The mode travels one neighbour at a time, each a crossfade.
    const int modeTarget = m_modeTarget.load(relaxed);
    float destination = 0.0f;
    if (modeTarget > m_mode) {
        if (m_crossfade > 0.97f) {
            ++m_mode;
            m_crossfade = 0.0f;
        }
        destination = m_mode == modeTarget ? 0.0f : 1.0f;
    } else if (m_crossfade < 0.03f) {
        if (modeTarget < m_mode) {
            --m_mode;
            m_crossfade = 1.0f;
        } else {
            m_crossfade = 0.0f;
        }
    }
    const auto n = static_cast<float>(frames);
    const float xfStep
        = m_crossfade < destination ? std::min(s, (1.0f - m_crossfade) / n) : -std::min(s, m_crossfade / n);

    const float push = DENORM + (resonance > kSelfOscillation ? 1e-4f * resonance : 0.0f);
    const float* inL = in[0] + offset;
    const float* inR = in[1] + offset;
    float* outL = out[0] + offset;
    float* outR = out[1] + offset;
    Channel& left = m_channels[0];
    Channel& right = m_channels[1];
    for (long i = 0; i < frames; ++i) {
        if (--m_countdown <= 0) {
            m_countdown = m_interval;
            controlUpdate(lfoIncrement);
        }
        m_g += m_gStep;
        const float xL = cleanInput(inL[i]) + push;
        const float xR = cleanInput(inR[i]) + push;
        const float d = xL + xR - m_envLowpass;
        m_envLowpass += d * m_envCoeff;
        m_energy += d * d;

        // First sub-sample: the input; the loop's gain and the coupling from it.
        const float fbL = feedback(left, xL), fbR = feedback(right, xR);
        const float g = m_g;
        const float gp = g < 0.2f ? g * (1.0f - (0.2f - g) * (fbL + fbR)) : g;
        const float G = gp * (1.8f - 0.8f * gp);
        const float r = 0.6f - g, r2 = r * r;
        const float k = resonance * (3.5f * r2 * r2 + 3.02f * r2 + 0.68f);
        const float y1L = stage(left, xL, G, k, fbL, m_crossfade);
        const float y1R = stage(right, xR, G, k, fbR, m_crossfade);
        m_crossfade += xfStep;
        // Second sub-sample: the stuffed zero.
        const float y2L = stage(left, 0.0f, G, k, feedback(left, 0.0f), m_crossfade);
        const float y2R = stage(right, 0.0f, G, k, feedback(right, 0.0f), m_crossfade);

        const float fL = left.decimator.decimate(y1L, y2L);
        const float fR = right.decimator.decimate(y1R, y2R);
        m_gain += gainStep;
        left.dc += (fL - left.dc) * m_dcCoeff;
        right.dc += (fR - right.dc) * m_dcCoeff;
        outL[i] = (fL - left.dc) * m_gain;
        outR[i] = (fR - right.dc) * m_gain;
    }
    m_crossfade = std::clamp(m_crossfade, 0.0f, 1.0f);
    // A ringing filter keeps rendering until its output falls silent.
    if (silentInput && !outputIsSilent(out, frames, offset, 2, SILENT))
        m_tailCounter = tailLength();
}
