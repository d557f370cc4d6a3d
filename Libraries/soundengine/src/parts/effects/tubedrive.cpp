#include "soundengine/parts/effects/tubedrive.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

const qkParameterTypeFloat& headroomType()
{
    static const qkParameterTypeFloat t(-30.0f, 0.0f, "%+.1f", "dB");
    return t;
}

constexpr auto entry = &qkParameterInfo::withDisplay;

std::vector<qkParameterInfo> parameterTable()
{
    return {
        entry("Drive", "Drive", 0.0f, &ZqEffect::P_Percent()),
        entry("Headroom", "Headroom", 0.5f, &headroomType()),
        entry("Saturation", "Saturation", 0.5f, &ZqEffect::P_Percent()),
        entry("Output", "Output", 0.5f, &ZqEffect::P_dB_Trim()),
    };
}

// The per-frame step towards a target over a block of `frames`; below the
// silent step it jumps, and a long block never carries it past the target.
float stepTo(float& current, float target, float dezip, long frames) noexcept
{
    const float rate = dezip * static_cast<float>(frames) > 1.0f ? 1.0f / static_cast<float>(frames) : dezip;
    const float step = (target - current) * rate;
    if (std::fabs(step) < ZqEffect::SILENT) {
        current = target;
        return 0.0f;
    }
    return step;
}

} // namespace

TubeDrive::TubeDrive(qkDSP_Parent* parent, qkStreamInfo* info)
    : ZqEffect(parameterTable(), parent, info)
{
    for (long i = 0; i < kParameters; ++i)
        TubeDrive::setParameter(i, getParameter(i));
    takeTargets();
}

TubeDrive::~TubeDrive() = default;

float TubeDrive::shape(float a) noexcept
{
    if (!(std::fabs(a) < 2.0f))
        a = std::signbit(a) ? -2.0f : 2.0f; // NaN included: bounded, never passed on
    const float a2 = a * a;
    return a + a * a2 * (0.002914f * a2 - 0.1025f);
}

void TubeDrive::setParameter(long index, float value)
{
    if (index < 0 || index >= kParameters)
        return;
    if (!std::isfinite(value))
        return;
    qkDSP::setParameter(index, value);
    switch (index) {
    case kHeadroom: {
        const float h = getParameter(kHeadroom);
        m_k1 = 24.0f * std::exp(2.0f - 4.0f * h);
        m_k2 = 6.66667f / m_k1;
        deriveGains();
        break;
    }
    case kDrive:
    case kOutput:
        deriveGains();
        break;
    case kSaturation:
        deriveCoeffs();
        break;
    default:
        break;
    }
}

void TubeDrive::deriveGains() noexcept
{
    const float v = getParameter(kDrive);
    const float h = getParameter(kHeadroom);
    const float q = (v * v + 0.5f) * v + 0.072f;
    m_inGainTarget.store((0.072f + 2.0f * h * (q - 0.072f)) * m_k1, std::memory_order_relaxed);
    const float g = q < 0.1f ? 0.15f / q : 0.5f - std::log10(q);
    m_outGainTarget.store(std::exp((getParameter(kOutput) - 0.5f) * 4.6f) * m_k2 * g, std::memory_order_relaxed);
}

void TubeDrive::deriveCoeffs() noexcept
{
    const float v = getParameter(kSaturation);
    // Up to 20 kHz: at low rates the corner is held at half the rate, where
    // the one-pole is still stable (above it the coefficient runs away).
    const float p = onePoleCoeff(std::min(0.5f, std::exp(9.9f - 4.38f * v) * samplePeriod()));
    m_preTarget.store(p, std::memory_order_relaxed);
    const float p2 = p * p;
    m_postTarget.store(p * (p2 * p2 - 0.862f * p2 * p + 0.4452f * p2 + 0.1599f * p + 0.25f), std::memory_order_relaxed);
}

void TubeDrive::takeTargets() noexcept
{
    m_inGain = m_inGainTarget.load(std::memory_order_relaxed);
    m_outGain = m_outGainTarget.load(std::memory_order_relaxed);
    m_pre = m_preTarget.load(std::memory_order_relaxed);
    m_post = m_postTarget.load(std::memory_order_relaxed);
}

void TubeDrive::reset(qkStreamInfo* info) noexcept
{
    ZqEffect::reset(info);
    for (Channel& c : m_channel)
        c = Channel {};
    m_dcCoeff = 250.0f * samplePeriod();
    for (long i = 0; i < kParameters; ++i)
        TubeDrive::setParameter(i, getParameter(i));
    takeTargets();
}

void TubeDrive::render(float** in, float** out, long frames, long& flags, long offset) noexcept
{
    if (!tailContinues(flags, frames)) {
        flags |= kOutputSilent;
        for (Channel& c : m_channel)
            c.dc = kSilentDc;
        takeTargets();
        return;
    }
    flags &= ~kOutputSilent;

    const float dezip = dezipStep();
    const float dIn = stepTo(m_inGain, m_inGainTarget.load(std::memory_order_relaxed), dezip, frames);
    const float dOut = stepTo(m_outGain, m_outGainTarget.load(std::memory_order_relaxed), dezip, frames);
    const float dPre = stepTo(m_pre, m_preTarget.load(std::memory_order_relaxed), dezip, frames);
    const float dPost = stepTo(m_post, m_postTarget.load(std::memory_order_relaxed), dezip, frames);

    for (long n = offset; n < offset + frames; ++n) {
        for (int ch = 0; ch < 2; ++ch) {
            Channel& c = m_channel[ch];
            const float raw = in[ch][n];
            const float x = (std::isfinite(raw) ? raw : 0.0f) + DENORM;
            c.pre += (x - c.pre) * m_pre;
            float y = shape(((x - c.pre) * 3.0f + x) * m_inGain - 0.22f);
            c.dc += (y - c.dc) * m_dcCoeff;
            y = (y - c.dc) * m_outGain;
            c.post += (y - c.post) * m_post;
            out[ch][n] = y - (y - c.post) * 0.75f;
        }
        m_inGain += dIn;
        m_outGain += dOut;
        m_pre += dPre;
        m_post += dPost;
    }
}
