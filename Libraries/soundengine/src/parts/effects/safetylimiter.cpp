#include "soundengine/parts/effects/safetylimiter.h"

#include "soundengine/framework/zqlog.h"

#include <algorithm>
#include <cmath>

namespace
{

// The log level of the limiter's report (off unless asked for).
constexpr int kDebugLog = 2;

const qkParameterTypeExp& attackType()
{
    static const qkParameterTypeExp t(0.00001f, 1.0f, "", "s");
    return t;
}

const qkParameterTypeExp& releaseType()
{
    static const qkParameterTypeExp t(0.001f, 10.0f, "", "s");
    return t;
}

constexpr auto entry = &qkParameterInfo::withDisplay;

std::vector<qkParameterInfo> parameterTable()
{
    return {
        entry("Attack", "Attack", 0.5f, &attackType()),
        entry("Release", "Release", 0.75f, &releaseType()),
    };
}

} // namespace

SafetyLimiter::SafetyLimiter(qkDSP_Parent* parent, qkStreamInfo* info)
    : ZqEffect(parameterTable(), parent, info)
    , m_envelope(static_cast<std::size_t>(kPreparedFrames), 0.0f)
{
    for (long i = 0; i < kParameters; ++i)
        SafetyLimiter::setParameter(i, getParameter(i));
}

SafetyLimiter::~SafetyLimiter() = default;

void SafetyLimiter::setParameter(long index, float value)
{
    if (index < 0 || index >= kParameters || !std::isfinite(value))
        return;
    qkDSP::setParameter(index, value);
    const float v = getParameter(index);
    const double rate = sampleRate();
    if (index == kAttack) {
        const double t = attackType().value2float(v);
        m_attack.store(v < 0.01f ? 0.0f : static_cast<float>(std::exp(-1.0 / (t * rate))), std::memory_order_relaxed);
    } else {
        // 1 - e^(-1 / tR) without the cancellation of a float subtraction.
        const double t = releaseType().value2float(v);
        m_release.store(static_cast<float>(-std::expm1(-1.0 / (t * rate))), std::memory_order_relaxed);
    }
}

void SafetyLimiter::reset(qkStreamInfo* info) noexcept
{
    ZqEffect::reset(info);
    const long wanted = info ? static_cast<long>(info->getMaxFrames()) : kPreparedFrames;
    m_chunk = std::clamp(wanted, 1L, static_cast<long>(m_envelope.size()));
    std::fill(m_envelope.begin(), m_envelope.end(), 0.0f);
    m_running = 0.0f;
    for (long i = 0; i < kParameters; ++i)
        SafetyLimiter::setParameter(i, getParameter(i));
}

void SafetyLimiter::render(float** in, float** out, long frames, long& flags, long offset) noexcept
{
    if (!tailContinues(flags, frames)) {
        flags |= kOutputSilent;
        m_running = 0.0f;
        return;
    }
    flags &= ~kOutputSilent;
    for (long done = 0; done < frames; done += m_chunk)
        renderChunk(in, out, std::min(m_chunk, frames - done), offset + done);
}

void SafetyLimiter::renderChunk(float** in, float** out, long frames, long offset) noexcept
{
    const float* inL = in[0] + offset;
    const float* inR = in[1] + offset;
    float* outL = out[0] + offset;
    float* outR = out[1] + offset;
    float* envelope = m_envelope.data();

    // Backward: each peak raises the envelope of the frames before it.
    const float a = m_attack.load(std::memory_order_relaxed);
    float b = 0.0f;
    for (long i = frames - 1; i >= 0; --i) {
        const float p = std::max(std::fabs(inR[i]), std::fabs(inL[i]) + 0.001f);
        b = std::max(p, b * a);
        envelope[i] = b;
    }

    // Forward: the running envelope follows rises at once and falls towards
    // 0.99, but never below the frame's own peak envelope: a level held above 1
    // would otherwise be divided by a value just under it and pass 1.
    const float r = m_release.load(std::memory_order_relaxed);
    const bool tracking = m_tracking.load(std::memory_order_relaxed);
    float largest = m_largest.load(std::memory_order_relaxed);
    float running = m_running;
    for (long i = 0; i < frames; ++i) {
        float e = envelope[i];
        if (!(e > running))
            e = std::max(e, running + (0.99f - running) * r);
        running = e;
        if (running > 1.0f) {
            // A true division: |x| <= E gives at most 1, never one rounding above.
            outL[i] = inL[i] / running;
            outR[i] = inR[i] / running;
            if (tracking)
                largest = std::max(largest, running);
        } else {
            outL[i] = inL[i];
            outR[i] = inR[i];
        }
    }
    m_running = running;
    if (tracking)
        m_largest.store(largest, std::memory_order_relaxed);
}

void SafetyLimiter::idle()
{
    ZqEffect::idle();
    m_tracking.store(true, std::memory_order_relaxed);
    const float largest = m_largest.load(std::memory_order_relaxed);
    if (largest > 1.0f) {
        ZqLOG(kDebugLog, "virtual void SafetyLimiter::idle() e_max: %f", static_cast<double>(largest));
        m_largest.store(0.0f, std::memory_order_relaxed);
    }
}
