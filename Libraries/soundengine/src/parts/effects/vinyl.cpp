#include "soundengine/parts/effects/vinyl.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

struct Types {
    qkParameterTypeExp freq { 50.0f, 5000.0f, "", "Hz" };
    qkParameterTypeExp tone { 3500.0f, 14000.0f, "", "Hz" };
    qkParameterTypeExp time { 0.01f, 10.0f, "", "s" };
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
    std::vector<P> rows {
        P::withDisplay("Drive", "Drive", 0.0f, &ZqEffect::P_Percent()),
        P::withDisplay("Freq", "Freq", 0.5f, &t.freq),
        P::withDisplay("Reso", "Reso", 0.5f, &ZqEffect::P_Percent()),
        P::withDisplay("Saturation", "Saturation", 0.5f, &ZqEffect::P_Percent()),
        P::withDisplay("Wide", "Wide", 1.0f, &ZqEffect::P_OffOn()),
        P::withDisplay("Noise", "Noise Level", 0.5f, &ZqEffect::P_Percent()),
        P::withDisplay("Density", "Density", 0.5f, &ZqEffect::P_Percent()),
        P::withDisplay("Tone", "Tone", 1.0f, &t.tone),
        P::withDisplay("Pops", "Pops", 0.33f, &ZqEffect::P_Percent()),
        P::withDisplay("Hold", "Hold", 0.334f, &t.time),
        P::withDisplay("Release", "Release", 0.667f, &t.time),
    };
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i].index = static_cast<std::int32_t>(i);
    return rows;
}

// The pop filter's frequency as a share of the rate is held here (14 kHz at
// 44.1 kHz), so that at low rates its coefficient stays positive and stable.
constexpr float kToneShareCap = 0.3175f;
// Inputs beyond this (and non-finite ones) are held or silenced before the filters.
constexpr float kInputCeiling = 1e4f;

float cleanInput(float x) noexcept
{
    return std::isfinite(x) ? std::clamp(x, -kInputCeiling, kInputCeiling) : 0.0f;
}

} // namespace

Vinyl::Vinyl(qkDSP_Parent* parent, qkStreamInfo* info)
    : ZqEffect(table(), parent, info)
    , m_random(ZqRandom::seedFor("Vinyl", 0))
{
    for (long i = 0; i < kParameters; ++i)
        apply(i, getParameter(i));
}

Vinyl::~Vinyl() = default;

void Vinyl::setParameter(long index, float value)
{
    if (index < 0 || index >= kParameters || !std::isfinite(value))
        return;
    qkDSP::setParameter(index, value);
    apply(index, std::clamp(getParameter(index), 0.0f, 1.0f));
}

void Vinyl::apply(long index, float v) noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    const float T = samplePeriod();
    const float R = sampleRate();
    switch (index) {
    case kDrive:
    case kReso: {
        const float reso = std::clamp(getParameter(kReso), 0.0f, 1.0f);
        const float drive = std::clamp(getParameter(kDrive), 0.0f, 1.0f);
        m_damping.store(1.0f - 0.7f * reso, relaxed);
        m_driveGain.store((1.0f - 0.3f * reso) * 16.0f * drive * drive, relaxed);
        break;
    }
    case kFreq:
        m_needleCoeff.store(std::min(1.0f, 6.2831855f * types().freq.value2float(v) * T), relaxed);
        break;
    case kSaturation:
        m_blend.store(1.0f - v * v, relaxed);
        break;
    case kWide:
        m_sign.store(v >= 0.5f ? -1.0f : 1.0f, relaxed);
        break;
    case kNoise:
        m_targetLevel.store(v < 0.5f ? v * v : 10.0f * (v - 0.5f) * (v - 0.5f) + 0.25f, relaxed);
        m_popRetrigger.store(true, relaxed);
        break;
    case kDensity:
        m_popScale.store(std::exp(1.69f - 4.69f * v), relaxed);
        m_clickThreshold.store(0.07f * v + 0.01f, relaxed);
        break;
    case kTone: {
        const float f = std::min(types().tone.value2float(v) * T, kToneShareCap);
        m_toneSpread.store(0.5f * v + 0.16f, relaxed);
        m_toneDamping.store(0.35f * v + 0.35f, relaxed);
        m_toneBase.store((6.7f - 8.0f * f) * f, relaxed);
        m_popRetrigger.store(true, relaxed);
        break;
    }
    case kPops:
        m_popsLevel.store(v, relaxed);
        break;
    case kHold:
        m_holdLength.store(static_cast<std::int32_t>(std::min(types().time.value2float(v) * R, 1e9f)), relaxed);
        break;
    case kRelease:
        m_releaseCoeff.store(std::exp(-std::exp(5.44f - 6.9077f * v) * T), relaxed);
        break;
    default:
        break;
    }
}

bool Vinyl::setData(long id, const void*, long)
{
    constexpr auto relaxed = std::memory_order_relaxed;
    if (id != qkFourCC("Zqzz"))
        return false;
    const auto second = static_cast<std::int32_t>(sampleRate());
    m_holdLength.store(std::min(m_holdLength.load(relaxed), second), relaxed);
    if (getParameter(kRelease) > 0.5f)
        m_releaseCoeff.store(std::exp(-7.3f * samplePeriod()), relaxed);
    return true;
}

void Vinyl::clearFilters() noexcept
{
    for (int c = 0; c < 2; ++c) {
        m_needle[c] = Svf {};
        m_tone[c] = Svf {};
    }
    m_rumble = Svf {};
}

void Vinyl::reset(qkStreamInfo* info) noexcept
{
    ZqEffect::reset(info);
    clearFilters();
    const float R = sampleRate();
    const float T = samplePeriod();
    m_rumbleCoeff = 500.0f * T;
    for (long i = 0; i < kParameters; ++i)
        setParameter(i, getParameter(i));
    m_rumbleAmp = m_targetLevel.load(std::memory_order_relaxed) * 0.25f;
    m_level = 0.0f;
    m_holdCounter = m_holdLength.load(std::memory_order_relaxed);
    m_eventCountdown = static_cast<std::int32_t>(m_random.unipolarRandom() * R);
    m_selector = 0.0f;
    m_accumulatorCoeff = 32.0f * T;
    m_followUp = -1;
    m_accumulator = 0.0f;
    m_popCoeff = 0.0f;
    m_popCountdown = 0;
}

void Vinyl::render(float** in, float** out, long frames, long& flags, long offset) noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    if (frames <= 0 || !in || !out)
        return;
    // Silent input past the tail: the noise plays out until its level is quiet.
    if (!tailContinues(flags, frames)) {
        flags |= kOutputSilent;
        if (m_level < kQuietLevel)
            return;
    }
    flags &= ~kOutputSilent;

    const float R = sampleRate();
    const float popScale = m_popScale.load(relaxed);
    if (m_popRetrigger.exchange(false, relaxed))
        m_popCountdown = 0;
    else if (static_cast<float>(m_popCountdown) > R * popScale)
        m_popCountdown = 0;
    m_rumbleAmp = std::min(m_rumbleAmp, 0.4f * m_level);

    const float driveGain = m_driveGain.load(relaxed);
    const float needleCoeff = m_needleCoeff.load(relaxed);
    const float damping = m_damping.load(relaxed);
    const float blend = m_blend.load(relaxed);
    const float sign = m_sign.load(relaxed);
    const float target = m_targetLevel.load(relaxed);
    const std::int32_t holdLength = m_holdLength.load(relaxed);
    const float release = m_releaseCoeff.load(relaxed);
    const float threshold = m_clickThreshold.load(relaxed);
    const float toneBase = m_toneBase.load(relaxed);
    const float toneSpread = m_toneSpread.load(relaxed);
    const float toneDamping = m_toneDamping.load(relaxed);
    const float pops = m_popsLevel.load(relaxed);
    const float crackle = 4.0f * pops * pops;
    constexpr float kClickGain = 40.0f;

    const float* inL = in[0] + offset;
    const float* inR = in[1] + offset;
    float* outL = out[0] + offset;
    float* outR = out[1] + offset;
    for (long k = 0; k < frames; ++k) {
        const float xL = cleanInput(inL[k]) + DENORM;
        const float xR = cleanInput(inR[k]) + DENORM;

        // The surface level follows the programme: held, then released.
        if (std::fabs(xL + xR) > kPlaying) {
            m_holdCounter = 0;
            m_level = target;
            if (0.2f * m_level > m_rumbleAmp)
                m_rumbleAmp = 0.4f * m_level;
        } else if (m_holdCounter < holdLength) {
            ++m_holdCounter;
        } else {
            m_level *= release;
        }

        // The needle: each channel's high band, rectified and shaped.
        const float aL = std::fabs(m_needle[0].step(xL, needleCoeff, damping));
        const float aR = std::fabs(m_needle[1].step(xR, needleCoeff, damping));
        const float dL = driveGain * (aL + blend * (4.0f * aL * aL - aL));
        const float dR = driveGain * sign * (aR + blend * (4.0f * aR * aR - aR));

        // Crackle events: a decaying step now and then, with a follow-up.
        float m = m_random.unipolarRandom();
        const bool due = m_eventCountdown <= 0;
        --m_eventCountdown;
        if (due || m_eventCountdown == m_followUp) {
            m_accumulator += (m - 0.5f) * crackle * m_level;
            if (due)
                m_eventCountdown = static_cast<std::int32_t>((m + 0.8f) * R);
            m = m_random.unipolarRandom();
            m_followUp = m > 0.75f ? -1 : static_cast<std::int32_t>(0.04f * R * m + 0.02f);
            m_selector = (m_followUp & 1) ? 1.0f : 0.0f;
        }
        m_accumulator += (DENORM - m_accumulator) * m_accumulatorCoeff;

        // Rumble.
        (void)m_rumble.step((m_accumulator * m_selector + m - 0.5f) * m_rumbleAmp + DENORM, m_rumbleCoeff, 1.0f);
        const float rumble = m_rumble.low;

        // Clicks.
        float pL = DENORM, pR = DENORM;
        if (m < threshold) {
            const float c = (m - threshold) * kClickGain;
            pL = c * (m_rumble.low + m_rumble.band);
            pR = c * (m_rumble.low - m_rumble.band);
            ++m_clicks;
        }

        // Pops: a tuned burst at a random interval.
        const bool popDue = m_popCountdown <= 0;
        --m_popCountdown;
        if (popDue) {
            m_popCoeff = ((m - 1.0f) * toneSpread + 1.0f) * toneBase;
            m_rumbleAmp += (0.4f * m_level * m - m_rumbleAmp) * 0.33f;
            const float m2 = m * m;
            m_popCountdown = static_cast<std::int32_t>(R * m2 * m2 * popScale);
            const float q = m2 * m_level;
            const float r1 = m_random.unipolarRandom();
            const float r2 = m_random.unipolarRandom();
            pL = r1 * r1 * q;
            pR = r2 * r2 * q;
            ++m_popsCount;
        }

        const float tail = (1.0f - m_selector) * m_accumulator;
        (void)m_tone[0].step(pL + tail, m_popCoeff, toneDamping);
        (void)m_tone[1].step(pR + tail, m_popCoeff, toneDamping);

        outL[k] = xL + dL + rumble + m_tone[0].low;
        outR[k] = xR + dR + rumble + m_tone[1].low;
    }
    m_frames += frames;
}
