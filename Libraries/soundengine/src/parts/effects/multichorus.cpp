#include "soundengine/parts/effects/multichorus.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{

struct MultiChorusTypes {
    qkParameterTypeSquared ms { 0.0f, 24.0f, "%.2f", "ms" };
    qkParameterTypeString mode { "3|4|6", -1 };
    qkParameterTypeString wave { "Tri|Sine", -1 };
};

const MultiChorusTypes& types()
{
    static const MultiChorusTypes t;
    return t;
}

constexpr auto entry = &qkParameterInfo::withDisplay;

std::vector<qkParameterInfo> parameterTable()
{
    const MultiChorusTypes& t = types();
    return {
        entry("Rate", "Rate", 0.5f, &ZqEffect::P_LfoRate()),
        entry("Depth", "Depth", 0.5f, &t.ms),
        entry("PreDelay", "Delay", 0.5f, &t.ms),
        entry("Width", "Width", 1.0f, &ZqEffect::P_Percent()),
        entry("LowCut", "Low Cut", 0.0f, &ZqEffect::P_LowCut()),
        entry("Mode", "Voices", 0.5f, &t.mode),
        entry("LfoWave", "LFO Wave", 1.0f, &t.wave),
        entry("Mix", "Mix", 0.5f, &ZqEffect::P_Percent()),
    };
}

constexpr float kEmphasis = 1.45f;
constexpr float kCascadeGain = 0.3535f;

int ringTopFor(float sampleRate) noexcept
{
    const float rate = std::isfinite(sampleRate) && sampleRate > 0.0f ? std::min(sampleRate, 384000.0f) : 44100.0f;
    return static_cast<int>(0.055f * rate);
}

// Voice spacing by mode, for the triangle and the smoothed triangle, and the third voice's weight.
constexpr float kSpacingTri[3] = { 0.5f, 1.0f, 1.0f };
constexpr float kSpacingSine[3] = { 1.0f / 3.0f, 0.4f, 2.0f / 7.0f };
constexpr float kThirdWeight[3] = { 0.5f, 1.0f, 1.0f };

float shape(float p, bool smooth) noexcept
{
    if (p > 1.0f)
        p -= 2.0f;
    float a = std::fabs(p);
    if (smooth)
        a = (3.0f - 2.0f * a) * a * a;
    return a;
}

} // namespace

MultiChorus::MultiChorus(qkDSP_Parent* parent, qkStreamInfo* info)
    : ZqEffect(parameterTable(), parent, info)
{
    prepare(44100.0f);
}

MultiChorus::~MultiChorus() = default;

void MultiChorus::prepare(float sampleRate)
{
    const std::size_t needed = static_cast<std::size_t>(ringTopFor(sampleRate)) + 1 + kGuard;
    if (m_lineA.size() < needed) {
        m_lineA.reset(needed);
        m_lineB.reset(needed);
    }
}

void MultiChorus::setParameter(long index, float value)
{
    qkDSP::setParameter(index, value);
    derive(index);
}

void MultiChorus::derive(long index) noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    const float rate = sampleRate();
    const bool listed = index >= 0 && index < kParameters;
    const float v = listed ? getParameter(index) : 0.0f;
    const qkParameterInfo* info = listed ? getParameterInfo(index) : nullptr;
    const float units = info && info->type ? info->type->value2float(v) : v;
    switch (index) {
    case kRate:
        m_ticks.setRate(units, rate);
        return;
    case kDepth:
        m_ticks.setTarget(kDepthSamples, units * 0.001f * rate);
        break;
    case kPreDelay:
        m_ticks.setTarget(kPreDelaySamples, std::max(units * 0.001f * rate, 1.01f));
        break;
    case kWidth:
        m_gains.set(kWidthAmount, 0.5f - 0.5f * v);
        derive(kMix);
        break;
    case kLowCut:
        m_ticks.setTarget(kLowCutCoeff, onePoleCoeff(v < 0.01f ? 5.0f / rate : 2.0f * units / rate));
        break;
    case kMode:
        m_mode.store(std::clamp(info->type->value2int(v), 0, 2), relaxed);
        break;
    case kLfoWave:
        m_wave.store(info->type->value2int(v) != 0, relaxed);
        derive(kMode);
        break;
    case kMix: {
        const float e = 0.8284f * (v - v * v);
        m_gains.set(kDry, 1.0f - v + e);
        m_gains.set(kWet, 0.33f * (v + e) * (1.0f - 0.293f * getParameter(kWidth)));
        break;
    }
    default:
        break;
    }
    m_gains.request();
}

void MultiChorus::reset(qkStreamInfo* info) noexcept
{
    ZqEffect::reset(info);
    // prepare() sized the lines for this rate; a rate it was not told of gets what fits.
    m_top = std::min(ringTopFor(sampleRate()), static_cast<int>(m_lineA.size()) - 1 - kGuard);
    m_lineA.clear();
    m_lineB.clear();
    m_write = 0;
    for (Tap& tap : m_taps)
        tap = Tap {};
    m_lowCutL = m_lowCutR = LowCut {};
    m_emphasisL = m_emphasisR = 0.0f;
    m_gains.set(kFade, 1.0f);
    for (long i = 0; i < kParameters; ++i)
        derive(i);
    m_modeInUse = m_mode.load(std::memory_order_relaxed);
    m_waveInUse = m_wave.load(std::memory_order_relaxed);
    m_ticks.reset();
    m_gains.settle();
    m_gains[kFade] = 0.0f; // the lines' input fades in once
    m_gains.request();
}

void MultiChorus::targets(float* out, const float* tick, float phase, int mode, bool wave) const noexcept
{
    const float depth = tick[kDepthSamples];
    const float preDelay = tick[kPreDelaySamples];
    const float d5 = 0.005f * sampleRate();
    if (mode == 2 && !wave) {
        // The cascade: s = 1, so a3 = 1 - a1 and a5 = a1.
        const float a1 = shape(phase, false);
        const float a3 = shape(phase + 1.0f, false);
        const float a5 = a1;
        out[0] = depth * a1 + preDelay;
        out[1] = depth * (1.0f - a1) + d5 + preDelay;
        out[2] = depth * a3 + 0.5f * preDelay + 1.0f;
        out[3] = depth * (1.0f - a3) + 0.5f * preDelay + d5;
        out[4] = 0.5f * depth * a5 + d5;
        out[5] = 0.5f * depth * (1.0f - a5) + d5;
        return;
    }
    const float s = wave ? kSpacingSine[mode] : kSpacingTri[mode];
    const float a1 = shape(phase, wave);
    const float a3 = shape(phase + s, wave);
    const float a5 = shape(phase + 2.0f * s, wave);
    const float d12 = mode == 1 && wave ? depth * (20.0f / 23.0f) : depth;
    const float d34 = mode == 2 && wave ? depth * (19.0f / 23.0f) : depth;
    const float d56 = depth * (17.0f / 23.0f);
    const float p34 = mode == 1 && !wave ? 0.5f * preDelay + d5 : preDelay;
    out[0] = d12 * a1 + preDelay;
    out[1] = mode == 0 ? d12 * a5 + preDelay : d12 * (1.0f - a1) + preDelay;
    out[2] = d34 * a3 + p34;
    out[3] = mode == 0 ? d34 * a3 + p34 : d34 * (1.0f - a3) + p34;
    out[4] = d56 * a5 + preDelay;
    out[5] = d56 * (1.0f - a5) + preDelay;
}

float MultiChorus::largestTarget() const noexcept
{
    float tick[kTickSmoothed];
    for (int i = 0; i < kTickSmoothed; ++i)
        tick[i] = m_ticks.target(i);
    float largest = 0.0f;
    for (int mode = 0; mode < 3; ++mode)
        for (const bool wave : { false, true })
            for (int k = 0; k < 200; ++k) {
                float t[kTaps];
                targets(t, tick, -1.0f + 0.01f * static_cast<float>(k), mode, wave);
                largest = std::max(largest, *std::max_element(t, t + kTaps));
            }
    return largest;
}

void MultiChorus::placeTaps() noexcept
{
    float t[kTaps];
    targets(t, m_ticks.values(), m_ticks.phase(), m_modeInUse, m_waveInUse);
    // A tap reads at least one sample back and stays clear of the guard samples.
    const float limit = static_cast<float>(m_top - 3);
    for (int i = 0; i < kTaps; ++i) {
        Tap& tap = m_taps[i];
        int distance = tap.read - m_write;
        if (distance <= 0)
            distance += m_top + 1;
        const float target = std::clamp(t[i], 1.0f, limit);
        tap.increment = std::min(0.0f, (target - tap.fraction - static_cast<float>(distance)) / kTick - 1.0f);
    }
}

float MultiChorus::read(Tap& tap, const float* b) noexcept
{
    tap.fraction += tap.increment;
    while (tap.fraction < 0.0f) {
        tap.fraction += 1.0f;
        tap.read = tap.read > 0 ? tap.read - 1 : m_top;
    }
    const int i = tap.read;
    const float f = tap.fraction;
    // Two linear interpolations half a sample apart.
    if (f <= 0.5f)
        return 2.0f * (b[i] + (b[i + 1] - b[i]) * (f + 0.25f));
    return (1.0f - f) * b[i] + 1.5f * b[i + 1] + (f - 0.5f) * b[i + 2];
}

float MultiChorus::highPart(LowCut& state, float x, float g) noexcept
{
    const float h = x + ZqEffect::DENORM - 2.0f * state.band - state.low;
    state.band += g * h;
    state.low += g * state.band;
    return h;
}

void MultiChorus::advanceWrite() noexcept
{
    if (m_write > 0) {
        --m_write;
        return;
    }
    m_write = m_top;
    float* a = m_lineA.data();
    float* b = m_lineB.data();
    std::memcpy(a + m_top + 1, a, kGuard * sizeof(float));
    std::memcpy(b + m_top + 1, b, kGuard * sizeof(float));
}

void MultiChorus::render(float** in, float** out, long frames, long& flags, long offset) noexcept
{
    if (frames <= 0 || m_top < 64 || !in || !out)
        return;
    // A glide in progress keeps the block rendering, but the tail is kept
    // all the same, so that a change just before the input stops does not
    // cut the tail short.
    if (!tailContinues(flags, frames) && !m_gains.requested()) {
        flags |= kOutputSilent;
        // The LFO runs on through the skipped block.
        m_ticks.skip(frames);
        return;
    }
    flags &= ~kOutputSilent;

    const int mode = m_mode.load(std::memory_order_relaxed);
    const bool wave = m_wave.load(std::memory_order_relaxed);
    if (mode != m_modeInUse || wave != m_waveInUse) {
        m_modeInUse = mode;
        m_waveInUse = wave;
        m_gains[kWet] = 0.0f; // the new voices fade in
        m_gains.request();
    }
    const bool glides = m_gains.glide(dezipStep());
    const float kt = kTick * dezipStep();
    const bool cascade = cascadeInUse();
    const bool sixVoices = m_modeInUse == 2;
    const float q = kThirdWeight[m_modeInUse];
    float* a = m_lineA.data();
    float* b = m_lineB.data();
    const float* inL = in[0] + offset;
    const float* inR = in[1] + offset;
    float* outL = out[0] + offset;
    float* outR = out[1] + offset;
    const GlidingTargets<kSmoothed>& v = m_gains;
    for (long n = 0; n < frames; ++n) {
        if (glides)
            m_gains.step();
        if (m_ticks.due(kt))
            placeTaps();
        const float xL = inL[n];
        const float xR = inR[n];
        const float g = m_ticks.value(kLowCutCoeff);
        const float hL = highPart(m_lowCutL, xL, g);
        const float hR = highPart(m_lowCutR, xR, g);
        float left = 0.0f;
        float right = 0.0f;
        if (cascade) {
            a[m_write] = v[kFade] * 0.5f * (hL + hR);
            const float t5 = read(m_taps[4], a);
            const float t6 = read(m_taps[5], a);
            b[m_write] = v[kFade] * kCascadeGain * (hL + hR + t5 + t6);
            advanceWrite();
            left = read(m_taps[0], b) + read(m_taps[2], b);
            right = read(m_taps[1], b) + read(m_taps[3], b);
        } else {
            a[m_write] = v[kFade] * hL;
            b[m_write] = v[kFade] * hR;
            advanceWrite();
            const float t1 = read(m_taps[0], a);
            const float t2 = read(m_taps[1], b);
            const float t3 = read(m_taps[2], a);
            const float t4 = read(m_taps[3], b);
            left = t1 + q * t3;
            right = t2 + q * t4;
            if (sixVoices) {
                left += read(m_taps[4], a);
                right += read(m_taps[5], b);
            }
        }
        m_emphasisL += kEmphasis * (left + ZqEffect::DENORM - m_emphasisL);
        m_emphasisR += kEmphasis * (right + ZqEffect::DENORM - m_emphasisR);
        const float side = (m_emphasisL - m_emphasisR) * v[kWidthAmount];
        const float lowL = m_lowCutL.low;
        const float lowR = m_lowCutR.low;
        outL[n] = (m_emphasisL - side) * v[kWet] + (xL - lowL) * v[kDry] + lowL;
        outR[n] = (m_emphasisR + side) * v[kWet] + (xR - lowR) * v[kDry] + lowR;
    }
}
