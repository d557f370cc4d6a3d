#include "soundengine/parts/effects/graincloud.h"

#include "soundengine/framework/zqutils.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

struct Types {
    qkParameterTypeExp rate { 1.0f, 100.0f, "", "Hz" };
    qkParameterTypeSquared length { 0.0f, 800.0f, "%.1f", "%" };
    qkParameterTypeString direction { "Forwards|Reverse|Alternating|Random", -1 };
    qkParameterTypeFloat pitch { -12.0f, 12.0f, "%+.2f", "semi" };
    qkParameterTypeSquared randomPitch { 0.0f, 100.0f, "%.1f", "%" };
    qkParameterTypeString quantize { "Off|1 semi|2 semi|Major|Minor|Fifths|Octaves", -1 };
    qkParameterTypeSquared delay { 0.0f, 4000.0f, "%.0f", "ms" };
    qkParameterTypeSquared randomDelay { 0.0f, 2000.0f, "%.0f", "ms" };
    qkParameterTypeSquared altDelay { 0.0f, 2000.0f, "%.0f", "ms" };
    qkParameterTypeSquared feedbackDelay { 0.0f, 4000.0f, "%.0f", "ms" };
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
        P::withDisplay("RateSync", "Sync", 0.0f, &ZqEffect::P_OffOn()),
        P::withDisplay("Rate", "Rate", 0.5f, &t.rate),
        P::withDisplay("Length", "Length", 0.5f, &t.length),
        P::withDisplay("Attack", "Attack", 0.5f, &ZqEffect::P_Percent()),
        P::withDisplay("Direction", "Direction", 0.0f, &t.direction),
        P::withDisplay("Probability", "Probability", 1.0f, &ZqEffect::P_Percent()),
        P::withDisplay("RandomPan", "Random Pan", 0.0f, &ZqEffect::P_Percent()),
        P::withDisplay("Pitch", "Pitch", 0.5f, &t.pitch),
        P::withDisplay("RandomPitch", "Random Pitch", 0.0f, &t.randomPitch),
        P::withDisplay("PitchQuantize", "Pitch Quantize", 0.0f, &t.quantize),
        P::withDisplay("DelaySync", "Sync", 0.0f, &ZqEffect::P_OffOn()),
        P::withDisplay("Delay", "Delay", 0.0f, &t.delay),
        P::withDisplay("RandomDelay", "Random Delay", 0.0f, &t.randomDelay),
        P::withDisplay("AltDelay", "Alternating Delay", 0.0f, &t.altDelay),
        P::withDisplay("Feedback", "Feedback", 0.0f, &ZqEffect::P_Percent()),
        P::withDisplay("FeedbackDelay", "Feedback Delay", 0.0f, &t.feedbackDelay),
        P::withDisplay("LowCut", "Low Cut", 0.0f, &ZqEffect::P_LowCut()),
        P::withDisplay("HighCut", "High Cut", 1.0f, &ZqEffect::P_HighCut()),
        P::withDisplay("Mix", "Mix", 1.0f, &ZqEffect::P_Percent()),
    };
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i].index = static_cast<std::int32_t>(i);
    return rows;
}

// Semitones of -12 .. 12 (index trunc(p + 12.5)) per quantise mode after Off.
constexpr signed char kQuantize[6][25] = {
    { -12, -11, -10, -9, -8, -7, -6, -5, -4, -3, -2, -1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 },
    { -12, -10, -10, -8, -8, -6, -6, -4, -4, -2, -2, 0, 0, 0, 2, 2, 4, 4, 6, 6, 8, 8, 10, 10, 12 },
    { -12, -12, -10, -10, -8, -7, -7, -5, -5, -3, -3, -1, 0, 0, 2, 2, 4, 5, 5, 7, 7, 9, 9, 11, 12 },
    { -12, -10, -10, -9, -9, -7, -5, -5, -4, -4, -2, -2, 0, 0, 2, 3, 3, 5, 7, 7, 8, 8, 10, 10, 12 },
    { -12, -12, -12, -12, -5, -5, -5, -5, -5, 0, 0, 0, 0, 0, 0, 0, 7, 7, 7, 7, 7, 12, 12, 12, 12 },
    { -12, -12, -12, -12, -12, -12, -12, -12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 12, 12, 12, 12, 12, 12, 12, 12 },
};

// Inputs beyond this (and non-finite ones) are held or silenced before the ring.
constexpr float kInputCeiling = 1e4f;

float cleanInput(float x) noexcept
{
    return std::isfinite(x) ? std::clamp(x, -kInputCeiling, kInputCeiling) : 0.0f;
}

} // namespace

float GrainCloud::quantized(int mode, float semitones) noexcept
{
    if (mode <= kOff || mode >= kQuantizeModes)
        return semitones;
    const int at = std::clamp(static_cast<int>(semitones + 12.5f), 0, 24);
    return static_cast<float>(kQuantize[mode - 1][at]);
}

GrainCloud::GrainCloud(qkDSP_Parent* parent, qkStreamInfo* info)
    : ZqEffect(table(), parent, info)
    , m_random(ZqRandom::seedFor("GrainCloud", 0))
{
    for (long i = 0; i < kParameters; ++i)
        apply(i, getParameter(i));
}

GrainCloud::~GrainCloud() = default;

std::int32_t GrainCloud::ringFloatsFor(float sampleRate) noexcept
{
    const float rate = std::clamp(sampleRate, 1000.0f, 384000.0f);
    return static_cast<std::int32_t>(rate * static_cast<float>(MAX_DELAY_SEC)) * 2;
}

void GrainCloud::prepare(float sampleRate)
{
    // The ring plus two guard floats that mirror its first frame.
    const auto needed = static_cast<std::size_t>(ringFloatsFor(sampleRate));
    if (m_ring.count() != needed)
        m_ring.reset(needed, 2);
}

void GrainCloud::setParameter(long index, float value)
{
    if (index < 0 || index >= kParameters || !std::isfinite(value))
        return;
    qkDSP::setParameter(index, value);
    apply(index, std::clamp(getParameter(index), 0.0f, 1.0f));
}

void GrainCloud::applyRate() noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    const float rate = types().rate.value2float(std::clamp(getParameter(kRate), 0.0f, 1.0f)) * samplePeriod();
    const float n = types().length.value2float(std::clamp(getParameter(kLength), 0.0f, 1.0f)) * 0.01f;
    m_rate.store(rate, relaxed);
    m_grainLength.store(n / rate, relaxed);
    const float feedback = std::clamp(getParameter(kFeedback), 0.0f, 1.0f);
    m_feedbackGain.store(feedback * -0.99f * (n < 2.0f ? 1.0f : 2.0f / n), relaxed);
}

void GrainCloud::applyDelays() noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    const float R = sampleRate();
    const float delayMs = types().delay.value2float(std::clamp(getParameter(kDelay), 0.0f, 1.0f));
    const float feedbackMs = types().feedbackDelay.value2float(std::clamp(getParameter(kFeedbackDelay), 0.0f, 1.0f));
    m_delay.store(delayMs * 0.001f * R + 1.0f, relaxed);
    m_feedbackDelay.store(static_cast<std::int32_t>(feedbackMs * 0.001f * R + 1.0f) * 2, relaxed);
}

void GrainCloud::apply(long index, float v) noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    const float R = sampleRate();
    const float T = samplePeriod();
    const Types& t = types();
    switch (index) {
    case kRateSync:
        m_rateSync.store(v >= 0.5f, relaxed);
        applyRate();
        break;
    case kRate:
    case kLength:
    case kFeedback:
        applyRate();
        break;
    case kAttack:
        m_attack.store((3.0f - 2.0f * v) * v * v, relaxed);
        break;
    case kDirection:
        m_direction.store(std::clamp(t.direction.value2int(v), 0, 3), relaxed);
        break;
    case kProbability:
        m_probability.store(v * 1.0001f, relaxed);
        break;
    case kRandomPan:
        m_randomPan.store(v, relaxed);
        break;
    case kPitch:
        m_pitch.store(2.0f * v - 1.0f, relaxed);
        break;
    case kRandomPitch:
        m_randomPitch.store(v * v, relaxed);
        break;
    case kPitchQuantize:
        m_quantize.store(std::clamp(t.quantize.value2int(v), 0, kQuantizeModes - 1), relaxed);
        break;
    case kDelaySync:
        m_delaySync.store(v >= 0.5f, relaxed);
        applyDelays();
        break;
    case kDelay:
    case kFeedbackDelay:
        applyDelays();
        break;
    case kRandomDelay:
        m_randomDelay.store(t.randomDelay.value2float(v) * 0.001f * R, relaxed);
        break;
    case kAltDelay:
        m_altDelay.store(t.altDelay.value2float(v) * 0.001f * R, relaxed);
        break;
    case kLowCut:
        m_lowCut.store(v <= 0.01f ? 10.0f * T : onePoleCoeff(P_LowCut().value2float(v) * T), relaxed);
        break;
    case kHighCut: {
        float c = onePoleCoeff(std::min(P_HighCut().value2float(v) * T, 0.5f));
        if (v > 0.8f)
            c += (1.33f - c) * (v - 0.8f) * 5.0f;
        m_highCut.store(std::min(c, 1.33f), relaxed);
        break;
    }
    case kMix:
        m_wet.store(2.0f * v - v * v, relaxed);
        m_dry.store(1.0f - v * v, relaxed);
        break;
    default:
        break;
    }
}

void GrainCloud::resync(long flags, double beats) noexcept
{
    ZqEffect::resync(flags, beats);
    if (flags != 0)
        applyDelays();
}

void GrainCloud::silenceGrains() noexcept
{
    for (Grain& g : m_grains)
        g.envelope = 0.0f;
}

void GrainCloud::reset(qkStreamInfo* info) noexcept
{
    ZqEffect::reset(info);
    // On the owner's thread: the ring follows the rate.
    prepare(sampleRate());
    m_ring.clear();
    m_length = static_cast<std::int32_t>(m_ring.count()) & ~1;
    m_write = 0;
    setTailLength(m_length / 2);
    silenceGrains();
    m_alternate = false;
    m_highL = m_highR = m_lowL = m_lowR = 0.0f;
    m_phase = 0.0f;
    m_nextSlot = 0;
    for (long i = 0; i < kParameters; ++i)
        setParameter(i, getParameter(i));
}

int GrainCloud::soundingGrains() const noexcept
{
    return static_cast<int>(
        std::count_if(std::begin(m_grains), std::end(m_grains), [](const Grain& g) { return g.sounding(); }));
}

void GrainCloud::refreshGuard() noexcept
{
    float* b = m_ring.data();
    b[m_length] = b[0];
    b[m_length + 1] = b[1];
}

void GrainCloud::Grain::init(GrainCloud& cloud) noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    const float len = std::max(2.0f, cloud.m_grainLength.load(relaxed));
    const float a = std::clamp(cloud.m_attack.load(relaxed) * len, 1.0f, len - 1.0f);
    releaseStep = -1.0f / std::max(1.0f, std::floor(len - a));
    envelopeStep = envelope = 1.0f / a;

    const float pitch = cloud.m_pitch.load(relaxed);
    float p = 12.0f * (pitch + cloud.m_randomPitch.load(relaxed) * (bipolarRandom(cloud.m_random) - pitch));
    p = quantized(cloud.m_quantize.load(relaxed), p);
    speed = 0.5f * std::exp(p * LNSEMI);
    switch (cloud.m_direction.load(relaxed)) {
    case kForwards:
        speed = -speed;
        break;
    case kRandom:
        if (unipolarRandom(cloud.m_random) >= 0.5f)
            speed = -speed;
        break;
    case kAlternating:
        if (cloud.m_alternate)
            speed = -speed;
        break;
    default:
        break;
    }

    const float randomDelay = unipolarRandom(cloud.m_random) * cloud.m_randomDelay.load(relaxed);
    const float alt = cloud.m_alternate ? 0.0f : cloud.m_altDelay.load(relaxed);
    auto d = static_cast<std::int64_t>(cloud.m_delay.load(relaxed) + randomDelay + alt);
    if (speed < -0.5f)
        d += static_cast<std::int64_t>(len * (-1.0f - 2.0f * speed));
    const std::int64_t length = cloud.m_length;
    std::int64_t at = (cloud.m_write + 2 * d) % length;
    if (at < 0)
        at += length;
    index = static_cast<std::int32_t>(at) & ~1;
    fraction = 0.0f;
    leftGain = rightGain = 1.0f;
    const float r = cloud.m_randomPan.load(relaxed);
    if (r > 0.0f) {
        const float g = r * bipolarRandom(cloud.m_random) + 1.0f;
        if (g <= 1.0f)
            leftGain = g;
        else
            rightGain = 2.0f - g;
    }
}

void GrainCloud::Grain::advance(std::int32_t length) noexcept
{
    fraction += speed;
    if (fraction > 1.0f) {
        fraction -= 1.0f;
        index += 2;
        if (index >= length)
            index = 0;
    } else if (fraction < 0.0f) {
        fraction += 1.0f;
        index -= 2;
        if (index < 0)
            index += length;
    }
}

void GrainCloud::Grain::render(float& left, float& right, const float* buffer, std::int32_t length) noexcept
{
    envelope += envelopeStep;
    if (envelope > 1.0f) {
        envelope = 1.0f;
        envelopeStep = releaseStep;
    }
    const float e = std::max(envelope, 0.0f);
    const float amplitude = e * e * (1.5f - e);
    // Two half-step reads a frame, interpolated between neighbouring frames.
    const float* b = buffer + index;
    const float l0 = b[0] + (b[2] - b[0]) * fraction;
    const float r0 = b[1] + (b[3] - b[1]) * fraction;
    advance(length);
    b = buffer + index;
    const float l1 = b[0] + (b[2] - b[0]) * fraction;
    const float r1 = b[1] + (b[3] - b[1]) * fraction;
    left += (l0 + l1) * leftGain * amplitude;
    right += (r0 + r1) * rightGain * amplitude;
    advance(length);
}

void GrainCloud::render(float** in, float** out, long frames, long& flags, long offset) noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    if (frames <= 0 || !in || !out)
        return;
    if (!tailContinues(flags, frames) || m_length < 4 || !m_ring.data()) {
        flags |= kOutputSilent;
        silenceGrains();
        m_phase = 0.0f;
        return;
    }
    flags &= ~kOutputSilent;

    const std::int32_t L = m_length;
    float* const ring = m_ring.data();
    const float rate = m_rate.load(relaxed);
    const float probability = m_probability.load(relaxed);
    const float feedbackGain = m_feedbackGain.load(relaxed);
    const float highCut = m_highCut.load(relaxed);
    const float lowCut = m_lowCut.load(relaxed);
    const float wet = m_wet.load(relaxed);
    const float dry = m_dry.load(relaxed);
    const std::int32_t feedbackDelay = std::clamp(m_feedbackDelay.load(relaxed), 2, L - 2) & ~1;
    std::int32_t feedbackAt = (m_write - feedbackDelay) % L;
    if (feedbackAt < 0)
        feedbackAt += L;

    const float* inL = in[0] + offset;
    const float* inR = in[1] + offset;
    float* outL = out[0] + offset;
    float* outR = out[1] + offset;
    for (long k = 0; k < frames; ++k) {
        const float xL = cleanInput(inL[k]);
        const float xR = cleanInput(inR[k]);

        // The last frame's band-limited grain sum, written ahead of the write position.
        if (feedbackAt < 2)
            feedbackAt = L;
        ring[feedbackAt - 2] = (m_highL - m_lowL) * feedbackGain;
        ring[feedbackAt - 1] = (m_highR - m_lowR) * feedbackGain;
        m_write = m_write < 2 ? L - 2 : m_write - 2;
        ring[m_write] += xL;
        ring[m_write + 1] += xR;
        if (m_write == 0 || feedbackAt == 2)
            refreshGuard();

        // The grain clock.
        m_phase -= rate;
        if (m_phase < 0.0f) {
            m_phase += 1.0f;
            m_alternate = !m_alternate;
            if (unipolarRandom(m_random) < probability) {
                Grain& g = m_grains[m_nextSlot];
                if (g.sounding()) {
                    ++m_dropped;
                } else {
                    g.init(*this);
                    m_nextSlot = (m_nextSlot + 1) % kGrains;
                    ++m_started;
                }
            }
        }

        float sumL = DENORM, sumR = DENORM;
        for (Grain& g : m_grains)
            if (g.sounding())
                g.render(sumL, sumR, ring, L);

        m_highL += (sumL + DENORM - m_highL) * highCut;
        m_highR += (sumR + DENORM - m_highR) * highCut;
        m_lowL += (m_highL - m_lowL) * lowCut;
        m_lowR += (m_highR - m_lowR) * lowCut;
        outL[k] = (m_highL - m_lowL) * wet + xL * dry;
        outR[k] = (m_highR - m_lowR) * wet + xR * dry;
        feedbackAt -= 2;
    }
}
