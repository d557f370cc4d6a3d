#include "soundengine/parts/effects/ensemble.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

struct EnsembleTypes {
    qkParameterTypeSquared depth { 0.0f, 24.0f, "%.2f", "ms" };
    qkParameterTypeSquared delay { 0.0f, 24.0f, "%.2f", "ms" };
};

const EnsembleTypes& types()
{
    static const EnsembleTypes t;
    return t;
}

constexpr auto entry = &qkParameterInfo::withDisplay;

std::vector<qkParameterInfo> parameterTable()
{
    const EnsembleTypes& t = types();
    return {
        entry("Rate", "Rate", 0.5f, &ZqEffect::P_LfoRate()),
        entry("Depth", "Depth", 0.5f, &t.depth),
        entry("Delay", "Delay", 0.0f, &t.delay),
        entry("Shimmer", "Shimmer", 0.5f, &ZqEffect::P_Percent()),
        entry("Width", "Width", 1.0f, &ZqEffect::P_Percent()),
        entry("Mix", "Mix", 0.75f, &ZqEffect::P_Percent()),
    };
}

constexpr float kPi = 3.14159265358979f;
constexpr float kRecirculation = 0.2f;
// Per tap: phase offset, shimmer multiple, base of the parabola, delay factor.
constexpr float kPhaseOffset[Ensemble::kTaps] = { 0.0f, 0.64f, 1.27f };
constexpr float kShimmerMultiple[Ensemble::kTaps] = { 5.0f, 6.0f, 7.0f };
constexpr float kBase[Ensemble::kTaps] = { 0.45f, 0.40f, 0.35f };
constexpr float kDelayFactor[Ensemble::kTaps] = { 1.0f, 0.9f, 1.1f };

int ringLengthFor(float sampleRate) noexcept
{
    const float rate = std::isfinite(sampleRate) && sampleRate > 0.0f ? std::min(sampleRate, 384000.0f) : 44100.0f;
    return static_cast<int>(0.05f * rate);
}

} // namespace

Ensemble::Ensemble(qkDSP_Parent* parent, qkStreamInfo* info)
    : ZqEffect(parameterTable(), parent, info)
{
    prepare(44100.0f);
}

Ensemble::~Ensemble() = default;

void Ensemble::prepare(float sampleRate)
{
    const std::size_t needed = static_cast<std::size_t>(ringLengthFor(sampleRate)) + 1;
    if (m_line.size() < needed)
        m_line.reset(needed);
}

void Ensemble::setParameter(long index, float value)
{
    qkDSP::setParameter(index, value);
    derive(index);
}

void Ensemble::derive(long index) noexcept
{
    const float rate = sampleRate();
    const bool listed = index >= 0 && index < kParameters;
    const float v = listed ? getParameter(index) : 0.0f;
    const qkParameterInfo* info = listed ? getParameterInfo(index) : nullptr;
    const float units = info && info->type ? info->type->value2float(v) : v;
    switch (index) {
    case kRate:
        // Taken at the next control tick, without gliding.
        m_ticks.setRate(units, rate);
        return;
    case kDepth:
        m_ticks.setTarget(kDepthSamples, units * 0.001f * rate);
        break;
    case kDelay:
        m_ticks.setTarget(kDelaySamples, units * 0.001f * rate + 0.001f);
        break;
    case kShimmer:
        m_ticks.setTarget(kShimmerAmount, 0.1f * v);
        break;
    case kWidth:
        m_gains.set(kWidthAmount, 1.5f * v);
        break;
    case kMix:
        m_gains.set(kDry, 1.0f - v * v);
        m_gains.set(kLineIn, 0.3f * v - 0.15f * v * v);
        break;
    default:
        break;
    }
    m_gains.request();
}

void Ensemble::reset(qkStreamInfo* info) noexcept
{
    ZqEffect::reset(info);
    // prepare() sized the line for this rate; a rate it was not told of gets what fits.
    const int wanted = ringLengthFor(sampleRate());
    const int room = static_cast<int>(m_line.size()) - 1;
    m_length = std::min(wanted, room);
    m_line.clear();
    for (Tap& tap : m_taps)
        tap = Tap {};
    m_write = 0;
    for (long i = 0; i < kParameters; ++i)
        derive(i);
    m_ticks.reset();
    m_gains.settle();
    m_gains[kLineIn] = 0.0f; // the wet path fades in
    m_gains.request();
}

float Ensemble::target(int tap, float phase) const noexcept
{
    float p = phase + kPhaseOffset[tap];
    if (p > 1.0f)
        p -= 2.0f;
    const float parabola = p * (1.0f - std::fabs(p));
    const float shimmer = std::sin(kShimmerMultiple[tap] * kPi * p);
    const float d
        = ((shimmer + 1.0f) * m_ticks.value(kShimmerAmount) + parabola + kBase[tap]) * m_ticks.value(kDepthSamples)
        + m_ticks.value(kDelaySamples) * kDelayFactor[tap];
    // Within the ring whatever the rate left it (one sample for the interpolation).
    return std::clamp(d, 0.0f, static_cast<float>(m_length - 2));
}

float Ensemble::distance(const Tap& tap) const noexcept
{
    int d = tap.read - m_write;
    if (d < 0)
        d += m_length;
    return static_cast<float>(d) + tap.fraction;
}

void Ensemble::placeTaps() noexcept
{
    for (int t = 0; t < kTaps; ++t) {
        Tap& tap = m_taps[t];
        // -1 keeps the delay; 0 stops a head that would have to move to older samples.
        tap.increment = std::min(0.0f, (target(t, m_ticks.phase()) - distance(tap)) / kTick - 1.0f);
    }
}

float Ensemble::tapDelay(int tap) const noexcept
{
    return tap >= 0 && tap < kTaps ? distance(m_taps[tap]) : 0.0f;
}

float Ensemble::largestTarget() const noexcept
{
    float largest = 0.0f;
    for (int t = 0; t < kTaps; ++t)
        for (int k = 0; k < 200; ++k)
            largest = std::max(largest, target(t, -1.0f + 0.01f * static_cast<float>(k)));
    return largest;
}

void Ensemble::render(float** in, float** out, long frames, long& flags, long offset) noexcept
{
    if (frames <= 0 || m_length < 4 || !in || !out)
        return;
    flags &= ~kOutputSilent;
    if (!tailContinues(flags, frames)) {
        flags |= kOutputSilent;
        if (!m_gains.requested())
            return;
        flags &= ~kOutputSilent;
    }
    const bool glides = m_gains.glide(dezipStep());
    const float kt = 10.0f * dezipStep();
    float* b = m_line.data();
    const int top = m_length - 1;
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
        float y[kTaps];
        for (int t = 0; t < kTaps; ++t) {
            Tap& tap = m_taps[t];
            const int i = tap.read;
            y[t] = b[i] + (b[i + 1] - b[i]) * tap.fraction;
            tap.fraction += tap.increment;
            while (tap.fraction < 0.0f) {
                tap.fraction += 1.0f;
                tap.read = tap.read > 0 ? tap.read - 1 : top;
            }
        }
        const float sum = y[0] + y[1] + y[2];
        const float side = (y[0] - y[1]) * v[kWidthAmount];
        const float xL = inL[n];
        const float xR = inR[n];
        outL[n] = v[kDry] * xL + sum + side;
        outR[n] = v[kDry] * xR + sum - side;
        if (m_write > 0) {
            --m_write;
        } else {
            m_write = top;
            b[m_length] = b[0];
        }
        b[m_write] = kRecirculation * sum + (xL + xR) * v[kLineIn] + ZqEffect::DENORM;
    }
}
