#include "soundengine/parts/effects/distortion.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

const qkParameterTypeString& modeType()
{
    static const qkParameterTypeString t("Hard|Soft|Wrap", -1);
    return t;
}

const qkParameterTypeSquared& driveType()
{
    static const qkParameterTypeSquared t(0.0f, 60.0f, "%.0f", "dB");
    return t;
}

const qkParameterTypeFloat& thresholdType()
{
    static const qkParameterTypeFloat t(-20.0f, 0.0f, "%.1f", "dB FS");
    return t;
}

constexpr auto entry = &qkParameterInfo::withDisplay;

std::vector<qkParameterInfo> parameterTable()
{
    std::vector<qkParameterInfo> table {
        entry("Mode", "Mode", 0.0f, &modeType()),
        entry("PreShape", "Pre-Shape", 0.5f, &ZqEffect::P_Bipolar()),
        entry("Drive", "Drive", 0.5f, &driveType()),
        entry("Headroom", "Threshold", 0.5f, &thresholdType()),
        entry("Bias", "Edge", 0.0f, &ZqEffect::P_Percent()),
        entry("HighCut", "High Cut", 1.0f, &ZqEffect::P_HighCut()),
        entry("Output", "Output", 1.0f, &ZqEffect::P_Percent()),
        entry("Stereo", "Stereo", 0.0f, &ZqEffect::P_OffOn()),
        entry("Mix", "Mix", 1.0f, &ZqEffect::P_Percent()),
    };
    table[Distortion::kMode].flags = 2;
    table[Distortion::kBias].description = "Adjust dc bias for asymetric clipping";
    return table;
}

} // namespace

Distortion::Distortion(qkDSP_Parent* parent, qkStreamInfo* info)
    : ZqEffect(parameterTable(), parent, info)
{
    for (long i = 0; i < kParameters; ++i)
        derive(i);
    for (int g = 0; g < kGlides; ++g)
        m_current[g] = target(g);
}

Distortion::~Distortion() = default;

float Distortion::shape(float c, float m) noexcept
{
    const float s = c + m * (0.5f * c * c - 0.1f) * c * c * c;
    return s + 0.006f * s * m;
}

void Distortion::setParameter(long index, float value)
{
    if (index < 0 || index >= kParameters || !std::isfinite(value))
        return;
    qkDSP::setParameter(index, value);
    derive(index);
    m_changed.store(true, std::memory_order_relaxed);
}

void Distortion::derive(long index) noexcept
{
    const float v = getParameter(index);
    switch (index) {
    case kMode:
        store(kModeAmount, v * 220.0f);
        break;
    case kPreShape:
        store(kPre, v);
        break;
    case kDrive:
    case kHeadroom:
    case kOutput: {
        const float d = getParameter(kDrive), o = getParameter(kOutput);
        const float b = (getParameter(kHeadroom) - 1.0f) * 2.3f;
        store(kDriveGain, std::exp(6.9f * d * d - b));
        store(kOutGain, std::exp(b) * 2.0f * o * o + 1e-5f);
        break;
    }
    case kBias:
        store(kBiasAmount, -0.25f * v + DENORM);
        break;
    case kHighCut: {
        // Held at half the rate at low rates, where the one-pole stays stable.
        const float hz = 1000.0f * std::pow(20.0f, v);
        float c = onePoleCoeff(std::min(0.5f, hz * samplePeriod()));
        if (v > 0.75f)
            c += (1.5f - c) * (v - 0.75f) * 4.0f;
        store(kHighCutCoeff, c);
        break;
    }
    case kStereo:
        m_stereo.store(v >= 0.5f, std::memory_order_relaxed);
        break;
    case kMix:
        store(kMixAmount, v * v);
        break;
    default:
        break;
    }
}

void Distortion::reset(qkStreamInfo* info) noexcept
{
    ZqEffect::reset(info);
    const float rate = sampleRate();
    m_tilt = onePoleCoeff(600.0f / rate);
    m_slewScale = rate * 0.00013f;
    m_levelCoeff = 300.0f / rate;
    m_dcCoeff = 100.0f / rate;
    for (Channel& c : m_channel) {
        c = Channel {};
        c.clip.reset(kClipLevel);
    }
    for (long i = 0; i < kParameters; ++i)
        derive(i);
    for (int g = 0; g < kGlides; ++g) {
        m_current[g] = target(g);
        m_step[g] = 0.0f;
    }
    m_changed.store(false, std::memory_order_relaxed);
    m_firstBlock = true;
}

void Distortion::startChannel(Channel& c, float bias, bool shaped) const noexcept
{
    c.clip.previous = bias;
    c.dc = shaped ? shape(bias, m_current[kModeAmount]) : bias;
}

float Distortion::process(Channel& c, float x) const noexcept
{
    const float k = m_tilt;
    const float h = x - c.band - c.low + DENORM;
    const float lowBefore = c.low;
    c.band += k * h;
    c.low += k * c.band;
    const float w = h + lowBefore;
    const float t = m_current[kPre] * (c.band + c.low - w) - 0.5f * c.low + w;
    float u = m_current[kDriveGain] * t + m_current[kBiasAmount];
    c.level += (std::fabs(u - c.previousDriven) * m_slewScale + 0.5f - c.level) * m_levelCoeff;
    c.previousDriven = u;
    if (c.level > 1.0f)
        u /= c.level;
    float s = c.clip.process(u);
    if (m_modeActive)
        s = shape(s, m_current[kModeAmount]);
    c.dc += (s - c.dc) * m_dcCoeff;
    const float y = (s - c.dc) * m_current[kOutGain];
    c.highCut += (y - c.highCut) * m_current[kHighCutCoeff];
    return c.highCut;
}

void Distortion::render(float** in, float** out, long frames, long& flags, long offset) noexcept
{
    const bool changed = m_changed.exchange(false, std::memory_order_relaxed);
    if (changed)
        m_tailCounter = tailLength(); // a change wakes a silent part to apply it
    if (!tailContinues(flags, frames)) {
        flags |= kOutputSilent;
        if (changed)
            m_changed.store(true, std::memory_order_relaxed);
        return;
    }
    flags &= ~kOutputSilent;

    const bool modeShaped = target(kModeAmount) + m_current[kModeAmount] != 0.0f;
    if (m_firstBlock) {
        m_firstBlock = false;
        m_current[kBiasAmount] = target(kBiasAmount);
        m_modeActive = modeShaped;
        for (Channel& c : m_channel)
            startChannel(c, m_current[kBiasAmount], modeShaped);
    }
    m_modeActive = modeShaped;

    if (changed) {
        // A long block never carries a value past its target.
        const float dezip = std::min(dezipStep(), 1.0f / static_cast<float>(std::max(1L, frames)));
        bool running = false;
        for (int g = 0; g < kGlides; ++g) {
            const float to = target(g);
            m_step[g] = (to - m_current[g]) * dezip;
            const bool near = g == kDriveGain && std::fabs(to - m_current[g]) <= 0.001f * std::fabs(to);
            if (std::fabs(m_step[g]) < SILENT || near) {
                m_step[g] = 0.0f;
                m_current[g] = to;
            } else {
                running = true;
            }
        }
        if (running)
            m_changed.store(true, std::memory_order_relaxed);
    }
    const bool gliding = changed;

    const bool stereo = m_stereo.load(std::memory_order_relaxed);
    Channel& left = m_channel[0];
    Channel& right = m_channel[1];
    for (long n = offset; n < offset + frames; ++n) {
        if (gliding)
            for (int g = 0; g < kGlides; ++g)
                m_current[g] += m_step[g];
        float l = in[0][n], r = in[1][n];
        if (!std::isfinite(l))
            l = 0.0f;
        if (!std::isfinite(r))
            r = 0.0f;
        const float mix = m_current[kMixAmount];
        if (stereo) {
            const float wl = process(left, l);
            const float wr = process(right, r);
            out[0][n] = l + (wl - l) * mix;
            out[1][n] = r + (wr - r) * mix;
        } else {
            const float w = process(left, 0.5f * (l + r));
            out[0][n] = l + (w - l) * mix;
            out[1][n] = r + (w - r) * mix;
        }
    }
    if (!stereo) {
        right = Channel {};
        right.clip.reset(kClipLevel);
        right.dc = target(kBiasAmount);
    }
}
